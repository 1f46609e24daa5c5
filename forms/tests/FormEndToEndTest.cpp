// The road of a declaration: the catalogue opens the shipped test definition TestForm_1 for a company and
// its tax office (objects of the books, here fakes), the month is the tax period, values are typed in, the
// script computes income and tax, the form is saved into a form node of a page file with an appendix, and
// opened again from the reopened database, changed, saved and read back.
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "engine/OXNObject.h"
#include "forms/tests/FormsFixture.h"

namespace kv {
namespace {

// The company and its tax office as the form's data sources see them: objects with published properties.
class TFakeFirma : public OXNObject {
  OXN_CLASS(TFakeFirma, OXNObject)

 public:
  std::string FNazwa, FNIP;
  static void DeclareProperties(OXNProperties<TFakeFirma>& p) {
    p.Member("Nazwa", &TFakeFirma::FNazwa);
    p.Member("NIP", &TFakeFirma::FNIP);
  }
};

class TFakeUrzadSkarbowy : public OXNObject {
  OXN_CLASS(TFakeUrzadSkarbowy, OXNObject)

 public:
  std::string FNazwa;
  static void DeclareProperties(OXNProperties<TFakeUrzadSkarbowy>& p) {
    p.Member("Nazwa", &TFakeUrzadSkarbowy::FNazwa);
  }
};

class FormEndToEndTest : public test::FormsDatabaseTest {
 protected:
  void SetUp() override {
    FormsDatabaseTest::SetUp();
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FFirma = std::make_unique<TFakeFirma>();
    FFirma->FNazwa = "Żabka sp. z o.o.";
    FFirma->FNIP = "5261040828";
    FUrzad = std::make_unique<TFakeUrzadSkarbowy>();
    FUrzad->FNazwa = "Urząd Skarbowy Warszawa-Śródmieście";
  }

  // What the company's forms section does before a form of it loads.
  void Prepare(OXNFormReportData& form) {
    form.AddContextObject("Firma", *FFirma);
    form.AddContextObject("UrzadSkarbowy", *FUrzad);
  }

  std::unique_ptr<TFakeFirma> FFirma;
  std::unique_ptr<TFakeUrzadSkarbowy> FUrzad;
};

TEST_F(FormEndToEndTest, ADeclarationIsCreatedComputedSavedIntoTheBooksAndLoadedBack) {
  TManualClock clock(EncodeDate(2024, 3, 10) + 0.4);
  const TScopedInstall<IClock*> use = InstallClock(&clock);

  // A new form of the company for the tax month (February 2024).
  std::unique_ptr<OXNFormReportData> form = FReports.GetInstance("TestForm_1", "", FTree.get());
  ASSERT_TRUE(form->Scripts().HasScripts());
  Prepare(*form);
  form->CreateNewReport();
  form->SetYear(2024);
  form->SetMonth(2);
  EXPECT_EQ(form->Fields().GetString("Nip"), "5261040828");
  EXPECT_EQ(form->Fields().GetString("NazwaFirmy"), "Żabka sp. z o.o.");
  EXPECT_EQ(form->Fields().GetString("Urzad"), "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(form->Fields().GetInteger("Rok"), 2024);
  EXPECT_EQ(form->Fields().GetInteger("Miesiac"), 2);
  EXPECT_EQ(form->Fields().GetContextDate(), EncodeDate(2024, 2, 1));

  // The user types the amounts; the script computes after each.
  form->Fields().SetEditAsString(*form->Fields().GetField("Przychod"), "10 000,50", true);
  form->Fields().SetEditAsString(*form->Fields().GetField("Koszty"), "2 500,25", true);
  EXPECT_EQ(form->Fields().GetCurrency("Dochod"), 7500.25);
  EXPECT_EQ(form->Fields().GetCurrency("Podatek"), 1425.05);  // 19 % rounded to grosze
  EXPECT_EQ(form->Fields().GetAsString("Podatek"), "1 425,05");
  EXPECT_TRUE(form->Scripts().Validate());

  // An appendix of its own kind, with its own values.
  std::unique_ptr<OXNFormReportData> appendix = FReports.CreateAppendix("TestForm_1", "ZT", *form);
  ASSERT_NE(appendix, nullptr);
  appendix->AppendixDesc = "Załącznik testowy";
  OXNFormReportData* z = appendix.get();
  form->Appendixes().AddAppendix(std::move(appendix));
  z->Fields().SetEditAsString(*z->Fields().GetField("Przychod"), "100", true);
  EXPECT_EQ(z->Fields().GetCurrency("Dochod"), 100);
  EXPECT_EQ(form->Appendixes().AllowedNowAppendixes().size(), 1u);  // one more of the two allowed

  // Saved into the company's forms section.
  form->NodeBinding().SetOwnedNodeSet(FormsSet());
  form->NodeBinding().SaveReport(true, false, false, false);
  const TGUID id = form->NodeBinding().NodeID();
  EXPECT_FALSE(id.IsEmpty());
  form.reset();
  EXPECT_TRUE(FNotes.Messages.empty()) << FNotes.Messages[0];

  // The books are opened again: the node carries the form and the copies the lists show.
  Open();
  auto set = FormsSet();
  ASSERT_EQ(set->Count(), 1);
  auto* node = dynamic_cast<OXNFormNode*>(set->GetVisibleNode(0));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->ID(), id);
  EXPECT_EQ(node->FSymbol, "TEST");
  EXPECT_EQ(node->FDescription, "TEST - 2024-02");  // the period its fields name, not the day it was made
  EXPECT_EQ(node->YearMonth(), "2024-02");
  EXPECT_EQ(node->FCategory, "TEST");

  form = FReports.LoadReport(*node, std::move(set), FTree.get(), false,
                             [this](OXNFormReportData& f) { Prepare(f); });
  EXPECT_EQ(form->Fields().GetString("Nip"), "5261040828");
  EXPECT_EQ(form->Fields().GetCurrency("Przychod"), 10000.5);
  EXPECT_EQ(form->Fields().GetEditAsString(*form->Fields().GetField("Koszty")), "2 500,25");
  EXPECT_EQ(form->Fields().GetCurrency("Dochod"), 7500.25);  // computed again after loading
  EXPECT_EQ(form->Fields().GetCurrency("Podatek"), 1425.05);
  EXPECT_EQ(form->Month(), 2);
  ASSERT_EQ(form->Appendixes().AppendixCount(), 1);
  EXPECT_EQ(form->Appendixes().GetAppendix(0)->AppendixDesc, "Załącznik testowy");
  EXPECT_EQ(form->Appendixes().GetAppendix(0)->Fields().GetCurrency("Dochod"), 100);
  EXPECT_FALSE(form->IsModified());

  // A correction: costs above revenue fail the script's validation, and the form is saved as it is.
  form->Fields().SetEditAsString(*form->Fields().GetField("Koszty"), "12 000", true);
  EXPECT_EQ(form->Fields().GetCurrency("Dochod"), -1999.5);
  EXPECT_EQ(form->Fields().GetCurrency("Podatek"), 0);
  EXPECT_FALSE(form->Scripts().Validate());
  EXPECT_EQ(form->GetError(0).Desc, "Dochód nie może być ujemny");
  form->NodeBinding().SaveReport(true, false, false, false);
  form.reset();

  Open();
  set = FormsSet();
  form = FReports.LoadReport(dynamic_cast<OXNFormNode&>(*set->Get(id)), set.get(), FTree.get(), true);
  EXPECT_EQ(form->Fields().GetCurrency("Koszty"), 12000);
  EXPECT_EQ(form->Fields().GetCurrency("Dochod"), -1999.5);
  EXPECT_TRUE(FNotes.Messages.empty()) << FNotes.Messages[0];
  form.reset();  // before the set it was lent
}

}  // namespace
}  // namespace kv
