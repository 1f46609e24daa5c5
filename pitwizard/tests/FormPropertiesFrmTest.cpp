// The form properties dialog with a scripted user: the pages it shows, the payment rule as typed, the
// rate-date warning, "Anuluj" and "Zapisz", and the recalculation on every close. The form is the test
// definition TestScript_1, whose calculation counts its runs in the field "Licznik".
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "core/DateUtils.h"
#include "filled/FormReportData.h"
#include "pitwizard/OXNFormPropertiesFrm.h"
#include "pitwizard/RecordInputFrm.h"
#include "ui/tests/LaptopScreen.h"
#include "pitwizard/tests/ScriptedUser.h"

namespace kv::pit {
namespace {

const std::string kRateDate = "Błąd kontroli danych|Nie podano daty kursu waluty.<BR><br><br>Czy chcesz zapisać zmiany?";

class FormPropertiesFrmTest : public InputDialogsTest {
 protected:
  void SetUp() override {
    InputDialogsTest::SetUp();
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FForm = FReports.GetInstance("TestScript_1", "", nullptr);
    ASSERT_TRUE(FForm);
    FForm->CreateNewReport();
  }
  void MakeInvoice(double net, double vat) {
    OXNStoredValue& flag = FForm->StoredValues().AddStoredValue("bol_Faktura");
    flag.FieldType = kFieldTypeBoolean;
    flag.DBoolean = true;
    FForm->StoredValues().AddStoredValue("cur_SumaNetto").DCurrency = net;
    FForm->StoredValues().AddStoredValue("cur_SumaVAT").DCurrency = vat;
  }
  int32_t Runs() { return FForm->Fields().GetInteger("Licznik"); }
  // The dialog as the document window opens it, shown truly modal so that the script acts for the user.
  TOXNFormPropertiesForm* Dialog(TFormFilingKind builder = TFormFilingKind::None) {
    auto* dlg = new TOXNFormPropertiesForm(nullptr, nullptr);
    dlg->SetReport(FForm.get(), builder);
    return dlg;
  }
  static bool Visible(TOXNFormPropertiesForm* dlg, QWidget* page) {
    return dlg->tabPages->isTabVisible(dlg->tabPages->indexOf(page));
  }

  TManualClock FClock{EncodeDate(2024, 3, 15) + 0.4};
  TScopedInstall<IClock*> FUseClock = InstallClock(&FClock);
  OXNFormReports FReports;
  std::unique_ptr<OXNFormReportData> FForm;
};

TEST_F(FormPropertiesFrmTest, PagesByInvoiceAndXMLBuilder) {
  struct Case {
    bool invoice;
    TFormFilingKind builder;
    bool faktura, eDeklaracja, autoryzacja;
  } const cases[] = {
      {false, TFormFilingKind::None, false, false, false},
      {false, TFormFilingKind::QualifiedSign, false, true, false},
      {true, TFormFilingKind::Available, true, true, true},  // the form stays an invoice from here
  };
  for (const Case& c : cases) {
    if (c.invoice) MakeInvoice(1000, 230);
    TOXNFormPropertiesForm* dlg = Dialog(c.builder);
    Script = [&] {
      EXPECT_EQ(Visible(dlg, dlg->tabFaktura), c.faktura);
      EXPECT_EQ(Visible(dlg, dlg->tabEDeklaracja), c.eDeklaracja);
      EXPECT_EQ(Visible(dlg, dlg->tabDaneAutoryzujace), c.autoryzacja);
      EXPECT_EQ(dlg->tabPages->currentWidget(), c.faktura ? dlg->tabFaktura : dlg->tabDanePodstawowe);
      // The dialog fits a laptop's screen, and the contractor's name box holds a long name whole.
      EXPECT_TRUE(kv::testing::FitsLaptopScreen(*dlg));
      if (c.faktura) {
        EXPECT_GE(dlg->txtKontrahent->width(), dlg->txtKontrahent->fontMetrics().horizontalAdvance(kLongName));
      }
      dlg->cmdCancel->click();
    };
    dlg->ShowModal(true);
  }
}

TEST_F(FormPropertiesFrmTest, TypingTheWholeAmountTicksThePaymentDatedTodayAndZapiszWritesIt) {
  MakeInvoice(1000, 230);
  FForm->Modified = false;
  const int32_t runs = Runs();
  TOXNFormPropertiesForm* dlg = Dialog();
  Script = [&] {
    EXPECT_EQ(dlg->txtSumaBrutto->text(), "1230,00");
    dlg->txtZaplaconeKwota->setFocus();
    Type(dlg->txtZaplaconeKwota, "1230");
    EXPECT_EQ(dlg->txtPozostajeDoZaplaty->text(), "0,00");
    EXPECT_TRUE(dlg->chkZaplacone->isChecked());
    EXPECT_EQ(dlg->dtpDataZaplaty->Value(), EncodeDate(2024, 3, 15));
    // Unticked: nothing paid, everything left, no date.
    dlg->chkZaplacone->click();
    EXPECT_EQ(dlg->txtZaplaconeKwota->text(), "0,00");
    EXPECT_EQ(dlg->txtPozostajeDoZaplaty->text(), "1230,00");
    EXPECT_EQ(dlg->dtpDataZaplaty->Value(), 0);
    dlg->chkZaplacone->click();
    dlg->cmdSave->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TOXNFormPropertiesForm::mrOK);
  EXPECT_TRUE(FForm->FakturaZaplacone());
  EXPECT_EQ(FForm->FakturaZaplaconeKwota(), 1230);
  EXPECT_EQ(FForm->FakturaDataZaplaty(), EncodeDate(2024, 3, 15));
  EXPECT_TRUE(FForm->Modified);
  EXPECT_EQ(Runs(), runs + 1);
}

// A gateway's status text of megabytes is shown cut, with the note saying so: laid out whole it held the
// dialog for minutes. "Zapisz" leaves the form's whole text as it was.
TEST_F(FormPropertiesFrmTest, ALongStatusTextIsShownCutAndKeptWhole) {
  const std::string longText(300000, 'x');
  FForm->SetStatusOpis(longText);
  TOXNFormPropertiesForm* dlg = Dialog(TFormFilingKind::QualifiedSign);
  Script = [&] {
    const QString shown = dlg->txtOpisStatusu->text();
    EXPECT_TRUE(shown.startsWith("(Opis skrócony: pokazano pierwsze 2 000 z 300 000 znaków")) << shown.left(80).toStdString();
    EXPECT_LT(shown.size(), 2200);
    dlg->cmdSave->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TOXNFormPropertiesForm::mrOK);
  EXPECT_EQ(FForm->StatusOpis(), longText);
}

TEST_F(FormPropertiesFrmTest, AForeignCurrencyWithoutItsRateDateAsksAndNoKeepsTheDialogOpen) {
  MakeInvoice(100, 23);
  TOXNFormPropertiesForm* dlg = Dialog();
  Answers = {btNo, btYes};
  bool stayedOpen = false;
  Script = [&] {
    dlg->cmbWaluta->setCurrentText("EURO");
    dlg->cmdSave->click();
    stayedOpen = dlg->isVisible();
    EXPECT_EQ(FForm->FakturaWaluta(), "PLN");
    dlg->cmdSave->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TOXNFormPropertiesForm::mrOK);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Shown, (std::vector<std::string>{kRateDate, kRateDate}));
  EXPECT_EQ(FForm->FakturaWaluta(), "EURO");
}

TEST_F(FormPropertiesFrmTest, AnulujWritesNothingAndTheFormIsRecalculatedAllTheSame) {
  const TDateTime stamp = EncodeDate(2010, 5, 4) + EncodeTime(13, 30, 0, 0);
  FForm->SetDescription("Zeznanie");
  FForm->SetPrintedDateTime(stamp);
  FForm->Modified = false;
  const int32_t runs = Runs();
  TOXNFormPropertiesForm* dlg = Dialog();
  Script = [&] {
    EXPECT_EQ(dlg->dtpDataWydruku->date(), QDate(2010, 5, 4));
    EXPECT_EQ(dlg->dtpCzasWydruku->time(), QTime(13, 30));
    dlg->txtOpis->setText("Inny opis");
    dlg->cmdCancel->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TOXNFormPropertiesForm::mrCancel);
  EXPECT_EQ(FForm->Description(), "Zeznanie");
  EXPECT_EQ(Runs(), runs + 1);

  // Saved without a change: the printed stamp written back as it was.
  dlg = Dialog();
  Script = [&] { dlg->cmdSave->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TOXNFormPropertiesForm::mrOK);
  EXPECT_EQ(FForm->PrintedDateTime(), stamp);
  EXPECT_EQ(FForm->Description(), "Zeznanie");
  EXPECT_EQ(Runs(), runs + 2);
}

}  // namespace
}  // namespace kv::pit
