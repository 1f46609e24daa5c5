// The VAT return builders through the filled form's builder hook: the worked month, the preceding period's
// surplus (the newest return across versions), the rounding of combined rates, the fields only some
// versions have, a form without a firm, a definition lacking a field, a form whose firm changes, and the
// registration by exact class name.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "aggregation/VATAggregator.h"
#include "builders/DeclarationBuilders.h"
#include "builders/VAT7Builders.h"
#include "builders/tests/BuildersFixture.h"
#include "domain/Klient.h"
#include "engine/OXNExcept.h"

namespace kv::test {
namespace {

// Every currency field of the form that the builder writes, by name.
std::map<std::string, double> Written(OXNFormReportData& form, const TVAT7Version& version) {
  std::map<std::string, double> values;
  const TBuilderFieldNames names = VAT7FieldNames(version);
  for (const std::string& n : names.Writes) values[n] = form.Fields().GetCurrency(n);
  for (const std::string& n : names.WritesWhereExist)
    if (form.Fields().FieldExists(n)) values[n] = form.Fields().GetCurrency(n);
  return values;
}

const TVAT7Version& Version(const std::string& reportID) {
  for (const TVAT7Version& v : VAT7Versions())
    if (reportID == v.ReportID) return v;
  throw std::runtime_error("no version " + reportID);
}

class VAT7BuildersTest : public BuildersTest {};

TEST_F(VAT7BuildersTest, TheWorkedMonthFillsTheReturnAndCarriesTheSurplusOver) {
  TKlient& k = NewFirm();
  WorkedVATMonth(k);
  StoreReturn(k, "VAT7_12", 2026, 2, EncodeDate(2026, 3, 20), 321.45);
  for (const char* id : {"VAT7_12", "VAT7K_6"}) {
    SCOPED_TRACE(id);
    const bool quarterly = Version(id).Quarterly;
    auto form = NewForm(id, &k, 2026, quarterly ? 1 : 3);
    for (const auto& [name, value] : Written(*form, Version(id))) form->Fields().SetCurrencies(name, 9999);
    Update(*form);
    std::map<std::string, double> expected = Written(*form, Version(id));
    for (auto& [name, value] : expected) value = 0;
    expected["S22"] = 1211;
    expected["SV22"] = 278;
    expected["S7"] = 100;
    expected["SV7"] = 8;
    expected["SZW"] = 50;
    expected["SWDT"] = 700;
    expected["ZP"] = 460;
    expected["ZVP"] = 106;
    expected["ZST"] = 5000;
    expected["ZVST"] = 1150;
    // The monthly return finds February's return; the quarterly one no return of the fourth quarter.
    expected["NadwyzkaZPopDeklaracji"] = quarterly ? 0 : 321.45;
    EXPECT_EQ(Written(*form, Version(id)), expected);
  }
}

// Which earlier return gives the surplus: the preceding month or quarter across the year's end, the return
// created last whatever its version, "contains" over the ReportIDs, and none at all.
TEST_F(VAT7BuildersTest, TheSurplusComesFromTheNewestReturnOfThePrecedingPeriod) {
  struct TStored {
    const char* ReportID;
    int Year, Month;
    TDateTime Created;
    double Amount;
  };
  struct TCase {
    const char* Name;
    const char* ReportID;
    int Year, Period;
    std::vector<TStored> Stored;
    double Expected;
  };
  const TDateTime feb = EncodeDate(2026, 2, 20), mar = EncodeDate(2026, 3, 5), apr = EncodeDate(2026, 4, 2);
  const std::vector<TCase> cases = {
      {"January looks at December of the year before", "VAT7_12", 2026, 1,
       {{"VAT7_12", 2025, 12, feb, 10}, {"VAT7_12", 2026, 12, mar, 99}, {"VAT7_12", 2025, 11, mar, 98}}, 10},
      {"the first quarter looks at the fourth of the year before", "VAT7K_6", 2026, 1,
       {{"VAT7K_6", 2025, 11, feb, 20}, {"VAT7K_6", 2025, 9, mar, 97}, {"VAT7_12", 2025, 12, mar, 96}}, 20},
      {"a correction on a newer version wins over an older return", "VAT7_12", 2026, 3,
       {{"VAT7_11", 2026, 2, mar, 30}, {"VAT7_12", 2026, 2, apr, 31}}, 31},
      {"the return created last wins, also on an older version", "VAT7_12", 2026, 3,
       {{"VAT7_12", 2026, 2, mar, 40}, {"VAT7_11", 2026, 2, apr, 41}}, 41},
      {"a VAT7_11_2 return is found", "VAT7_12", 2026, 3, {{"VAT7_11_2", 2026, 2, mar, 50.55}}, 50.55},
      {"a VAT-7D return counts for the quarter", "VAT7K_6", 2026, 3, {{"VAT7D_3", 2026, 5, mar, 60}}, 60},
      {"no earlier return", "VAT7_12", 2026, 3, {{"VAT7_12", 2026, 1, mar, 70}}, 0},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKlient& k = NewFirm("K" + std::to_string(++n));
    for (const TStored& s : c.Stored) StoreReturn(k, s.ReportID, s.Year, s.Month, s.Created, s.Amount);
    auto form = NewForm(c.ReportID, &k, c.Year, c.Period);
    form->Fields().SetCurrencies("NadwyzkaZPopDeklaracji", 12345);
    Update(*form);
    EXPECT_DOUBLE_EQ(form->Fields().GetCurrency("NadwyzkaZPopDeklaracji"), c.Expected);
  }
}

// 22 % and 23 % make one rounded total; import of services under type 15 goes to SIU and, where the form
// has it, SIU_art28b; fixed assets bought by the sales structure alone fill ZST and ZVST; the forms without
// the optional fields and the import pair fill without them.
TEST_F(VAT7BuildersTest, CombinedRatesRoundOnceAndOptionalFieldsAreFilledWhereTheyExist) {
  TKlient& k = NewFirm();
  TRejestrVAT& s = NewRegister(k, "S", TTypVAT::tvSprzedaz, DomainFixtureID(601));
  TRejestrVAT& iu = NewRegister(k, "IU", TTypVAT::tvSprzedazImportUslugOdPodatnikowUEArt28b, DomainFixtureID(602));
  TRejestrVAT& st = NewRegister(k, "STS", TTypVAT::tvZakupSrodkiTrwaleStrukturaSprzedazy, DomainFixtureID(603));
  TMiesiac& m = NewMonth(NewYear(k, 2026), 5);
  auto doc = [&](TRejestrVAT& reg, TTypDokumentu typ, auto fill) {
    NewEntry(m, EncodeDate(2026, 5, 4), [&](TDokumentKPiR& d) {
      d.FRejestrVATRef.LoadID(reg.ID());
      d.FTypDokumentu = typ;
      fill(d);
    });
  };
  doc(s, TTypDokumentu::tdSprzedaz, [](TDokumentKPiR& d) {
    d.FNetto[0] = 100.40;  // 23 %
    d.FVAT[0] = 23.09;
    d.FNetto[1] = 100.40;  // 22 %
    d.FVAT[1] = 22.09;
  });
  doc(iu, TTypDokumentu::tdSprzedaz, [](TDokumentKPiR& d) {
    d.FNetto[0] = 300;
    d.FVAT[0] = 69;
  });
  doc(st, TTypDokumentu::tdZakupSrodkaTrwalego, [](TDokumentKPiR& d) {
    d.FNetto[0] = 1000.50;
    d.FVAT[0] = 230.12;
  });
  for (const TVAT7Version& v : VAT7Versions()) {
    for (bool optional : {false, true}) {
      SCOPED_TRACE(std::string(v.ReportID) + (optional ? " with the optional fields" : ""));
      AddDefinition(v.ReportID, VAT7Fields(v, optional));
      auto form = NewForm(v.ReportID, &k, 2026, v.Quarterly ? 2 : 5);
      Update(*form);
      auto& f = form->Fields();
      EXPECT_EQ(f.GetCurrency("S22"), 201);  // 200.80, not 100 + 100
      EXPECT_EQ(f.GetCurrency("SV22"), 45);  // 45.18
      EXPECT_EQ(f.GetCurrency("SIU"), 300);
      EXPECT_EQ(f.GetCurrency("SVIU"), 69);
      EXPECT_EQ(f.GetCurrency("ZP"), 0);
      EXPECT_EQ(f.GetCurrency("ZST"), 1001);  // 1000.50 rounds away from zero
      EXPECT_EQ(f.GetCurrency("ZVST"), 230);
      EXPECT_EQ(f.FieldExists("SIU_art28b"), optional);
      if (optional) {
        EXPECT_EQ(f.GetCurrency("SIU_art28b"), 300);
        EXPECT_EQ(f.GetCurrency("SVIU_art28b"), 69);
        EXPECT_EQ(f.GetCurrency("SZPTKart100u1p4"), 0);
      }
      EXPECT_EQ(f.FieldExists("SImport33a"), v.Import33a);
    }
  }
}

TEST_F(VAT7BuildersTest, AFormWithoutAFirmStaysUnchanged) {
  TKlient& k = NewFirm();
  WorkedVATMonth(k);
  TNode& notAFirm = *FTree->GetNode(&k, "Forms", false, false);
  for (TNode* context : {static_cast<TNode*>(nullptr), &notAFirm}) {
    SCOPED_TRACE(context ? "another class under Firma" : "no Firma");
    auto form = NewForm("VAT7_12", context, 2026, 3);
    for (const auto& [name, value] : Written(*form, Version("VAT7_12"))) form->Fields().SetCurrencies(name, 7);
    Update(*form);
    for (const auto& [name, value] : Written(*form, Version("VAT7_12"))) EXPECT_EQ(value, 7) << name;
  }
}

// A new return whose period is not set yet (or holds no month, quarter or year) raises nothing when it is
// created or updated and is left unfilled until the period is set.
TEST_F(VAT7BuildersTest, AReturnWithoutItsPeriodIsLeftUnfilled) {
  TKlient& k = NewFirm();
  WorkedVATMonth(k);
  struct TCase {
    const char* ReportID;
    int Year, Period;
  };
  for (const TCase& c : {TCase{"VAT7_12", 2026, 0}, TCase{"VAT7_12", 0, 3}, TCase{"VAT7_12", 2026, 13},
                         TCase{"VAT7K_6", 2026, 0}, TCase{"VAT7K_6", 2026, 5}, TCase{"VAT7K_6", 0, 1}}) {
    SCOPED_TRACE(std::string(c.ReportID) + " " + std::to_string(c.Year) + "/" + std::to_string(c.Period));
    auto form = NewForm(c.ReportID, &k, c.Year, c.Period);
    for (const auto& [name, value] : Written(*form, Version(c.ReportID))) form->Fields().SetCurrencies(name, 7);
    for (OXNFormActionReason reason : {OXNFormActionReason::furCreate, OXNFormActionReason::furUserRequest})
      EXPECT_EQ(MessageOf([&] { form->UpdateForm(reason, ""); }), "(no exception)");
    for (const auto& [name, value] : Written(*form, Version(c.ReportID))) EXPECT_EQ(value, 7) << name;
  }
  // Once the month is set, the return is filled.
  auto form = NewForm("VAT7_12", &k, 2026, 0);
  form->Fields().SetIntegers("Miesiac", 3);
  Update(*form);
  EXPECT_EQ(form->Fields().GetCurrency("S22"), 1211);
}

TEST_F(VAT7BuildersTest, ADefinitionLackingAWrittenFieldRaisesAndKeepsWhatWasFilled) {
  TKlient& k = NewFirm();
  WorkedVATMonth(k);
  AddDefinition("VAT7_12", VAT7Fields(Version("VAT7_12"), false, "SWDT"));
  auto form = NewForm("VAT7_12", &k, 2026, 3);
  form->Fields().SetCurrencies("SV22", 7);
  form->Fields().SetCurrencies("ZP", 7);
  try {
    Update(*form);
    ADD_FAILURE() << "no field error";
  } catch (const OXNException& e) {
    EXPECT_NE(std::string(e.what()).find("\"SWDT\" nie istnieje"), std::string::npos) << e.what();
  }
  EXPECT_EQ(form->Fields().GetCurrency("SV22"), 0);  // zeroed before the missing field
  EXPECT_EQ(form->Fields().GetCurrency("ZP"), 7);    // never reached
  // The aggregator was closed on the way out: the next fill opens it again.
  auto* builder = dynamic_cast<TVAT7Builder*>(form->FormBuilder());
  ASSERT_NE(builder, nullptr);
  EXPECT_FALSE(builder->Aggregator()->Opened());
}

// A builder kept by a form reads the documents of the firm the form names now, not of the first one.
TEST_F(VAT7BuildersTest, TheDocumentContextFollowsTheFormsFirm) {
  TKlient& a = NewFirm("A");
  TKlient& b = NewFirm("B");
  StoreReturn(a, "VAT7_12", 2026, 2, EncodeDate(2026, 3, 1), 11);
  StoreReturn(b, "VAT7_12", 2026, 2, EncodeDate(2026, 3, 1), 22);
  auto form = NewForm("VAT7_12", &a, 2026, 3);
  Update(*form);
  EXPECT_EQ(form->Fields().GetCurrency("NadwyzkaZPopDeklaracji"), 11);
  form->AddContextObject("Firma", b);
  Update(*form);
  EXPECT_EQ(form->Fields().GetCurrency("NadwyzkaZPopDeklaracji"), 22);
  auto* builder = dynamic_cast<TVAT7Builder*>(form->FormBuilder());
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->KlientID(), b.ID());
}

TEST_F(VAT7BuildersTest, TheFourteenVersionsAreRegisteredUnderTheirExactNames) {
  TFormBuilders registry;
  RegisterDeclarationBuilders(registry);
  RegisterDeclarationBuilders(registry);  // once per registry
  ASSERT_EQ(registry.Count(), 55);
  constexpr size_t kFirstVAT = 21;  // behind the payroll and employee families
  const char* expected[] = {"VAT7_9_2006", "VAT7K_3_2006", "VAT7_10",  "VAT7K_4",   "VAT7D_1",
                            "VAT7_11",     "VAT7K_5",      "VAT7D_2",  "VAT7_11_2", "VAT7_12",
                            "VAT7K_5_2",   "VAT7K_6",      "VAT7D_2_2", "VAT7D_3"};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(DeclarationBuilderNames()[kFirstVAT + i].ClassName, "T" + std::string(expected[i]) + "_Builder");
    const TFormBuilderClass* cls = registry.Get(DeclarationBuilderNames()[kFirstVAT + i].ClassName);
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<TFormBuilder> b = cls->Create(FTree.get());
    const bool quarterly = expected[i][4] == 'K' || expected[i][4] == 'D';
    EXPECT_EQ(dynamic_cast<TVAT7K_3_2006_Builder*>(b.get()) != nullptr, quarterly) << expected[i];
    EXPECT_EQ(dynamic_cast<TVAT7_9_2006_Builder*>(b.get()) != nullptr, !quarterly) << expected[i];
  }
  EXPECT_EQ(registry.Get("TVAT7_12_builder"), nullptr);
  EXPECT_EQ(registry.Get("TVAT7Builder"), nullptr);
  EXPECT_EQ(registry.Get("TVAT7_G1_Builder"), nullptr);

  // A form of a ReportID without a class of its name has no builder.
  AddDefinition("vat7_12", VAT7Fields(Version("VAT7_12"), true));
  auto form = FReports.GetInstance("vat7_12", "", FTree.get());
  EXPECT_FALSE(form->FormBuilderAvailable());
  EXPECT_EQ(form->FormBuilder(), nullptr);
}

}  // namespace
}  // namespace kv::test
