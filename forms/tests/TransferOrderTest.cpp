// Transfer orders: the plain order and the tax order made from the shipped definitions and filled field by
// field, the form-type table, the payer from a company or an owner (a fake source), the tax office from a
// small definitions database (its code a bound value), and the order a declaration's GetPaymentInfo fills.
#include <gtest/gtest.h>

#include <unordered_map>

#include "catalogue/Przelew.h"
#include "core/Clock.h"
#include "domain/Adres.h"
#include "forms/tests/FormsFixture.h"

namespace kv {
namespace {

// The payer the books would give for a context node: one per ID.
struct TFakePayers : IPayerContextSource {
  std::unordered_map<TGUID, TPayerContext> Payers;
  std::optional<TPayerContext> FindPayer(TBaseDBTree*, const TGUID& id) override {
    auto it = Payers.find(id);
    if (it == Payers.end()) return std::nullopt;
    return it->second;
  }
};

TDaneUrzedu Office(const std::string& name) { return {name, "CIT " + name, "PIT " + name, "VAT " + name}; }

class TransferOrderTest : public ::testing::Test {
 protected:
  TransferOrderTest() {
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FReports.Environment().Notifier = &FNotes;
    test::WriteDefinitionsDatabase(FFolder.File("defs.db"));
    FFirmaID = NewGuid();
    FWlascicielID = NewGuid();
    TPayerContext firma;
    firma.Nazwa = "Żabka sp. z o.o.";
    firma.Adres = "ul. Polna 1, 00-001 Warszawa";
    firma.BankNumerRachunku = "PL 10 1010";
    firma.NIP = "5261040828";
    firma.UrzadSkarbowy = Office("US Firmy");
    firma.OFUrzadSkarbowy = Office("US Osoby");
    FPayers.Payers[FFirmaID] = firma;
    TPayerContext owner = firma;
    owner.Kind = TPayerContext::TKind::Owner;
    owner.Nazwa = "Kowalski Jan";
    owner.UrzadSkarbowy = Office("US Wspolnika");
    owner.OFUrzadSkarbowy.reset();
    FPayers.Payers[FWlascicielID] = owner;
  }

  std::unique_ptr<TPrzelewPodatkowy> TaxOrder(const TGUID& context, const char* type) {
    auto o = std::make_unique<TPrzelewPodatkowy>(nullptr);
    o->PayerSource = &FPayers;
    o->DefinitionsDatabase = FFolder.File("defs.db");
    o->ContextID = context;
    o->SetTypFormularzaStr(type);
    return o;
  }

  test::TTempFolder FFolder;
  test::TRecordingNotifier FNotes;
  OXNFormReports FReports;
  TFakePayers FPayers;
  TGUID FFirmaID, FWlascicielID;
};

TEST_F(TransferOrderTest, ThePlainOrderFillsItsDefinitionAndShowsWithItsCaption) {
  TPrzelew o(nullptr);
  EXPECT_TRUE(o.Przelew());
  EXPECT_EQ(o.Waluta, "PLN");
  o.NazwaOdbiorcy = "Hurtownia Kwiat";
  o.RachunekOdbiorcy = "PL 20 2020";
  o.RachunekZleceniodawcy = "PL 10 1010";
  o.NazwaZleceniodawcy = "Jan Kowalski, Warszawa";
  o.Kwota = 1234.56;
  o.Opis = "Faktura FV 1/2012";
  o.Data = EncodeDate(2012, 3, 20);
  o.SetWplata(true);
  EXPECT_FALSE(o.Przelew());
  std::string caption;
  std::unique_ptr<OXNFormReportData> shown;
  o.Show(FReports, [&](std::unique_ptr<OXNFormReportData> form, const std::string& c) {
    shown = std::move(form);
    caption = c;
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(caption, "Przelew");
  OXNFormReportData& f = *shown;
  EXPECT_EQ(f.ReportID(), "PrzelewX2_1");
  EXPECT_EQ(f.InstanceCategory, "PRZELEWINT");
  EXPECT_TRUE(f.NewReport);
  EXPECT_EQ(f.Fields().GetString("NazwaOdbiorcy"), "Hurtownia Kwiat");
  EXPECT_EQ(f.Fields().GetString("RachunekOdbiorcy"), "PL 20 2020");
  EXPECT_TRUE(f.Fields().GetBoolean("Wplata"));  // the deposit box is checked
  EXPECT_FALSE(f.Fields().GetBoolean("Przelew"));
  EXPECT_EQ(f.Fields().GetString("Waluta"), "PLN");
  EXPECT_EQ(f.Fields().GetCurrency("Kwota"), 1234.56);
  EXPECT_EQ(f.Fields().GetString("RachunekZleceniodawcy"), "PL 10 1010");
  EXPECT_EQ(f.Fields().GetString("NazwaZleceniodawcy1"), "Jan Kowalski, Warszawa");
  EXPECT_EQ(f.Fields().GetString("Tytulem1"), "Faktura FV 1/2012");
  EXPECT_EQ(f.Fields().GetDate("Data"), EncodeDate(2012, 3, 20));
  EXPECT_EQ(f.Fields().GetEditString(*f.Fields().GetField("Tytulem1")), "Faktura FV 1/2012");  // the edit value too

  OXNFormReports empty;  // no order definition installed
  EXPECT_THROW(o.MakeForm(empty), TUnknownForm);
}

TEST_F(TransferOrderTest, TheFormTypeGivesSymbolAccountAndPeriod) {
  struct Case {
    const char* type;
    const char* symbol;
    TTypKontaPrzelewuPodatkowego account;
    const char* period;
  } cases[] = {
      {"tfppUnknown", "", TTypKontaPrzelewuPodatkowego::tkppUnknown, ""},
      {"tfppPIT5", "PIT-36", TTypKontaPrzelewuPodatkowego::tkppUSPIT, "M"},
      {"tfppPIT5LK", "PIT-36L", TTypKontaPrzelewuPodatkowego::tkppUSPIT, "K"},
      {"tfppRyczalt", "PPE", TTypKontaPrzelewuPodatkowego::tkppUSPIT, "M"},
      {"tfppPCC3", "PCC-3", TTypKontaPrzelewuPodatkowego::tkppUSPIT, "J"},
      {"tfppCIT2", "CIT-8", TTypKontaPrzelewuPodatkowego::tkppUSCIT, "M"},
      {"tfppCIT8", "CIT-8", TTypKontaPrzelewuPodatkowego::tkppUSCIT, "R"},
      {"tfppVAT7K", "VAT-7K", TTypKontaPrzelewuPodatkowego::tkppUSVAT, "K"},
      {"tfppPIT39", "PIT-39", TTypKontaPrzelewuPodatkowego::tkppUSPIT, "R"},
      {"tfppVAT9", "VAT-9", TTypKontaPrzelewuPodatkowego::tkppUSVAT, "J"},
  };
  for (const Case& c : cases) {
    TPrzelewPodatkowy o(nullptr);
    o.SetTypFormularzaStr(c.type);
    EXPECT_EQ(o.TypFormularzaStr(), c.type);
    EXPECT_EQ(o.SymbolFormularza(), c.symbol) << c.type;
    EXPECT_EQ(o.TypKonta(), c.account) << c.type;
    EXPECT_EQ(o.TypOkresu(), c.period) << c.type;
  }
  TPrzelewPodatkowy o(nullptr);
  o.SetTypFormularzaStr("tfppVAT7");
  o.SetTypFormularzaStr("tfppNieMa");  // an unknown name changes nothing
  EXPECT_EQ(o.TypFormularza(), TTypFormularzaPrzelewuPodatkowego::tfppVAT7);
}

TEST_F(TransferOrderTest, AFirmsTaxOrderTakesThePayerAndTheOfficeAccountOfItsTax) {
  auto o = TaxOrder(FFirmaID, "tfppVAT7K");
  o->Kwota = 500;
  o->Rok = 2011;
  o->NumerOkresu1 = 3;
  o->SetZobowiazanie("VAT za III kwartał");
  o->Data = EncodeDate(2011, 10, 25);
  std::string caption;
  std::unique_ptr<OXNFormReportData> shown;
  o->Show(FReports, [&](std::unique_ptr<OXNFormReportData> form, const std::string& c) {
    shown = std::move(form);
    caption = c;
  });
  EXPECT_EQ(caption, "Przelew na podatek");
  ASSERT_TRUE(shown);
  OXNFormReportData& f = *shown;
  EXPECT_EQ(f.ReportID(), "PrzelewPodatki_2");
  EXPECT_EQ(f.Fields().GetString("NazwaZleceniodawcy1"), "Żabka sp. z o.o., ul. Polna 1, 00-001 Warszawa");
  EXPECT_EQ(f.Fields().GetString("RachunekZleceniodawcy"), "PL 10 1010");
  EXPECT_EQ(f.Fields().GetString("ID"), "5261040828");
  EXPECT_EQ(f.Fields().GetString("TypID"), "N");
  EXPECT_EQ(f.Fields().GetString("NazwaOdbiorcy"), "US Firmy");
  EXPECT_EQ(f.Fields().GetString("RachunekOdbiorcy"), "VAT US Firmy");
  EXPECT_TRUE(f.Fields().GetBoolean("Wplata"));  // the tax order's two boxes take the negated values
  EXPECT_FALSE(f.Fields().GetBoolean("Przelew"));
  EXPECT_EQ(f.Fields().GetCurrency("Kwota"), 500);
  EXPECT_EQ(f.Fields().GetInteger("Rok"), 11);
  EXPECT_EQ(f.Fields().GetString("TypOkresu"), "K");
  EXPECT_EQ(f.Fields().GetInteger("NumerOkresu1"), 3);
  EXPECT_EQ(f.Fields().GetString("SymbolFormularza"), "VAT-7K");
  EXPECT_EQ(f.Fields().GetString("Zobowiazanie"), "VAT za III kwartał");
  EXPECT_EQ(f.Fields().GetDate("Data"), EncodeDate(2011, 10, 25));

  auto small = TaxOrder(FFirmaID, "tfppPIT37");
  small->Rok = 9;
  small->SetWplata(true);  // a deposit checks the other box of the tax order
  std::unique_ptr<OXNFormReportData> g = small->MakeForm(FReports);
  EXPECT_EQ(g->Fields().GetInteger("Rok"), 9);
  EXPECT_FALSE(g->Fields().GetBoolean("Wplata"));
  EXPECT_TRUE(g->Fields().GetBoolean("Przelew"));
}

TEST_F(TransferOrderTest, ANaturalPersonsOfficeDependsOnTheTaxAndAnUnknownTypeLeavesTheAccountUnset) {
  FPayers.Payers[FFirmaID].OsobaFizyczna = true;
  struct Case {
    const char* type;
    const char* office;
    const char* account;
  } cases[] = {
      {"tfppPIT5", "US Osoby", "PIT US Osoby"},    // income taxes: the person's office
      {"tfppPIT39", "US Osoby", "PIT US Osoby"},
      {"tfppPCC2", "US Firmy", "PIT US Firmy"},    // the others: the company's
      {"tfppVAT8", "US Firmy", "VAT US Firmy"},
      {"tfppUnknown", "", ""},                     // no office, no account
  };
  for (const Case& c : cases) {
    auto o = TaxOrder(FFirmaID, c.type);
    o->LoadContext();
    EXPECT_EQ(o->NazwaOdbiorcy, c.office) << c.type;
    EXPECT_EQ(o->RachunekOdbiorcy, c.account) << c.type;
    EXPECT_EQ(o->Identyfikator, "5261040828") << c.type;
  }
  // A type whose account is not a tax office's keeps the payee's office name but not an account.
  auto o = TaxOrder(FFirmaID, "tfppUnknown");
  o->RachunekOdbiorcy = "ustawiony";
  o->LoadContext();
  EXPECT_EQ(o->RachunekOdbiorcy, "ustawiony");
  EXPECT_EQ(o->MakeForm(FReports)->Fields().GetString("RachunekOdbiorcy"), "ustawiony");
  // A context without company or owner leaves everything as it was.
  auto none = TaxOrder(NewGuid(), "tfppVAT7");
  none->LoadContext();
  EXPECT_EQ(none->NazwaZleceniodawcy, "");
  EXPECT_EQ(none->NazwaOdbiorcy, "");
}

TEST_F(TransferOrderTest, TheOfficeCodeIsLookedUpAsABoundValue) {
  auto o = TaxOrder(TGUID(), "tfppCIT8");
  o->SetKodUrzedu("0202");  // its name holds an apostrophe
  EXPECT_EQ(o->NazwaOdbiorcy, "Urząd Skarbowy w O'Bielsku");
  EXPECT_EQ(o->RachunekOdbiorcy, "C0202");
  o->NazwaOdbiorcy = "bez zmian";
  o->SetKodUrzedu("x' OR '1'='1");  // text that would widen a query built from it matches no office
  EXPECT_EQ(o->KodUrzedu(), "x' OR '1'='1");
  EXPECT_EQ(o->NazwaOdbiorcy, "bez zmian");
  o->SetKodUrzedu("9999");  // an unknown code leaves the payee as it was
  EXPECT_EQ(o->NazwaOdbiorcy, "bez zmian");
  o->DefinitionsDatabase = FFolder.File("missing.db");
  o->SetKodUrzedu("1471");  // no definitions database: the same
  EXPECT_EQ(o->NazwaOdbiorcy, "bez zmian");
}

TEST_F(TransferOrderTest, AnOwnersOrderFromTheDeclarationScriptKeepsWhatTheScriptWrote) {
  // A declaration whose script offers the payment order.
  OXNFormDefinition d;
  d.Header.ReportID = "PIT_1";
  d.Code =
      "procedure GetPaymentInfo(P: TPrzelewPodatkowy);\n"
      "begin\n"
      "  P.TypFormularzaStr := 'tfppPIT36';\n"
      "  P.Kwota := 1500.5; P.Rok := 2012; P.NumerOkresu1 := 0; P.NumerOkresu2 := 0;\n"
      "  P.Opis := 'PIT-36 za 2012';\n"
      "  P.NazwaZleceniodawcy := 'Kowalski Jan ze skryptu';\n"
      "  P.NazwaZleceniodawcy := P.NazwaZleceniodawcy + '!';\n"
      "  P.TypIdentyfikatora := 'P'; P.Identyfikator := '44051401359';\n"
      "  P.KodUrzedu := '1471';\n"
      "end;";
  d.AddPage();
  TMemoryStream m;
  d.SaveToStream(m);
  FReports.Environment().DefinitionsDatabase = FFolder.File("defs.db");
  OXNFormReportData declaration(&FReports);
  declaration.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  ASSERT_TRUE(declaration.Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);

  std::unique_ptr<TPrzelewPodatkowy> o = declaration.Scripts().GetPrzelewInfo();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->NazwaOdbiorcy, "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(o->RachunekOdbiorcy, "22 1010 0000");  // the PIT account: the type was set first
  o->PayerSource = &FPayers;
  o->ContextID = FWlascicielID;  // what the document window sets
  std::unique_ptr<OXNFormReportData> f = o->MakeForm(FReports);
  EXPECT_EQ(f->Fields().GetString("NazwaZleceniodawcy1"), "Kowalski Jan ze skryptu!");  // the owner's data not taken
  EXPECT_EQ(f->Fields().GetString("ID"), "44051401359");
  EXPECT_EQ(f->Fields().GetString("TypID"), "P");
  EXPECT_EQ(f->Fields().GetString("NazwaOdbiorcy"), "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(f->Fields().GetString("RachunekOdbiorcy"), "22 1010 0000");
  EXPECT_EQ(f->Fields().GetString("SymbolFormularza"), "PIT-36");
  EXPECT_EQ(f->Fields().GetString("TypOkresu"), "R");
  EXPECT_EQ(f->Fields().GetInteger("Rok"), 12);
  EXPECT_EQ(f->Fields().GetCurrency("Kwota"), 1500.5);
  EXPECT_EQ(f->Fields().GetString("Zobowiazanie"), "PIT-36 za 2012");

  // Without the code the owner's own data and office are taken.
  auto plain = TaxOrder(FWlascicielID, "tfppPIT36");
  plain->LoadContext();
  EXPECT_EQ(plain->NazwaZleceniodawcy, "Kowalski Jan, ul. Polna 1, 00-001 Warszawa");
  EXPECT_EQ(plain->NazwaOdbiorcy, "US Wspolnika");
  EXPECT_EQ(plain->RachunekOdbiorcy, "PIT US Wspolnika");

  // A definition without GetPaymentInfo offers no order.
  OXNFormReportData other(&FReports);
  EXPECT_EQ(other.Scripts().GetPrzelewInfo(), nullptr);
}

// ---- the payer from the books ----

class TransferOrderBooksTest : public test::FormsBooksTest {};

TEST_F(TransferOrderBooksTest, TheFirmOrTheOwnerAboveTheContextNodePaysToItsOffice) {
  Edit(30, [](TNode& office) {
    office.SetFieldValue("KontoVAT", Variant("VAT 1438"));
    office.SetFieldValue("KontoPIT", Variant("PIT 1438"));
  });
  Edit(1, [](TNode& firm) { firm.SetFieldValue("BankNumerRachunku", Variant("PL 77 7777")); });
  auto* firm = dynamic_cast<TAdres*>(Node(1));
  auto* owner = dynamic_cast<TAdres*>(Node(40));
  ASSERT_TRUE(firm && owner);

  TPrzelewPodatkowy o(FTree.get());
  o.ContextID = DomainFixtureID(105);  // May of the firm's year: the firm is found above it
  o.SetTypFormularzaStr("tfppVAT7");
  std::unique_ptr<OXNFormReportData> f = o.MakeForm(FReports);
  EXPECT_EQ(f->Fields().GetString("NazwaZleceniodawcy1"), "Firma Testowa, " + firm->GetAdres());
  EXPECT_EQ(f->Fields().GetString("RachunekZleceniodawcy"), "PL 77 7777");
  EXPECT_EQ(f->Fields().GetString("ID"), "5260001246");
  EXPECT_EQ(f->Fields().GetString("TypID"), "N");
  EXPECT_EQ(f->Fields().GetString("NazwaOdbiorcy"), "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(f->Fields().GetString("RachunekOdbiorcy"), "VAT 1438");

  TPrzelewPodatkowy p(FTree.get());
  p.ContextID = DomainFixtureID(41);  // the owner's share
  p.SetTypFormularzaStr("tfppPIT36");
  p.LoadContext();
  EXPECT_EQ(p.NazwaZleceniodawcy, "Kowalski Jan, " + owner->GetAdres());
  EXPECT_EQ(p.NazwaOdbiorcy, "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(p.RachunekOdbiorcy, "PIT 1438");

  TPrzelewPodatkowy none(FTree.get());
  none.ContextID = DomainFixtureID(30);  // the office lies under no firm or owner
  none.SetTypFormularzaStr("tfppVAT7");
  none.LoadContext();
  EXPECT_EQ(none.NazwaZleceniodawcy, "");
  TPrzelewPodatkowy missing(FTree.get());
  missing.ContextID = NewGuid();  // a node that is not there
  missing.LoadContext();
  EXPECT_EQ(missing.NazwaOdbiorcy, "");
}

}  // namespace
}  // namespace kv
