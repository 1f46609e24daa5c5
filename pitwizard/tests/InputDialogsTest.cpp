// The input dialog base's button flows and the input dialogs' record round trips, with a scripted user:
// the modal hook answers the message boxes from a queue and runs a script on the dialog itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "core/DateUtils.h"
#include "dbforms/InfoFrm.h"
#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/InputDialogs.h"
#include "pitwizard/ReliefDialogs.h"
#include "ui/tests/LaptopScreen.h"
#include "pitwizard/tests/ScriptedUser.h"

namespace kv::pit {
namespace {

// The change question as Shown records a message box: its title and its text joined by "|".
const std::string kChanged =
    "Pytanie o zapis danych|Wprowadzono zmiany, czy chcesz je zapisać przed zamknięciem okna?";

// Cancel on a new record closes without asking. The record keeps the values EditNew gave it,
// because nothing is copied back from the controls.
TEST_F(InputDialogsTest, CancellingANewRecordClosesWithoutAQuestion) {
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->EditNew();
  Script = [&] { dlg->CancelButton()->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrCancel);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(child.FDataUrodzenia, EncodeDate(2000, 1, 1));  // the default of a new record, not the controls
  EXPECT_EQ(child.FNazwisko, "");
}

// No script is set here, so the dialog is closed as if by its close box. With nothing changed it
// answers mrCancel and asks nothing.
TEST_F(InputDialogsTest, AnUnchangedRecordClosedByTheCloseBoxAnswersCancel) {
  TDziecko child;
  child.FNazwisko = "Kowalska";
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrCancel);
  EXPECT_TRUE(Shown.empty());
}

// After an edit, Cancel brings up the change question. Yes stores the controls, so the result
// becomes mrOK even though Cancel was clicked.
TEST_F(InputDialogsTest, CancellingAChangeAsksAndYesStores) {
  TDziecko child;
  child.FNazwisko = "Kowalska";
  child.FImie = "Ola";
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  Script = [&] {
    Type(dlg->txtImie, QString::fromUtf8("Łucja"));
    dlg->CancelButton()->click();
  };
  // Answers are used in order, one for each message box that opens.
  Answers = {btYes};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(Shown, std::vector<std::string>{kChanged});
  EXPECT_EQ(child.FImie, "Łucja");
}

// No to the change question throws the typed surname away, and the result stays mrCancel.
TEST_F(InputDialogsTest, CancellingAChangeAndAnsweringNoLeavesTheRecord) {
  TDziecko child;
  child.FNazwisko = "Kowalska";
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  Script = [&] {
    Type(dlg->txtNazwisko, "Nowak");
    dlg->CancelButton()->click();
  };
  Answers = {btNo};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrCancel);
  EXPECT_EQ(child.FNazwisko, "Kowalska");
}

TEST_F(InputDialogsTest, ASavedValidRecordClosesWithoutAQuestion) {
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->EditNew();
  Script = [&] {
    Type(dlg->txtNazwisko, "Wiśniewska");
    Type(dlg->txtImie, "Zofia");
    dlg->SaveButton()->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(child.FNazwisko, "Wiśniewska");
}

// Save first validates the record. A failed check asks whether to store anyway, with its own
// wording.
TEST_F(InputDialogsTest, AFailedValidationOverriddenStoresAndRefusedAsksOnClosing) {
  // A wrong check digit: Yes stores in spite of the message.
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->EditNew();
  Script = [&] {
    Type(dlg->txtPESEL, "02070803629");
    dlg->SaveButton()->click();
  };
  Answers = {btYes};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0],
            "Błąd kontroli danych|Numer PESEL dziecka nie jest prawidłowy.<br><br>Czy chcesz zapisać zmiany?");
  EXPECT_EQ(child.FPESEL, "02070803629");
  EXPECT_EQ(child.FDataUrodzenia, EncodeDate(2000, 1, 1));  // a wrong PESEL leaves the birth date

  // No stores nothing; the close question follows and its No closes with Cancel.
  Shown.clear();
  // Only a first name is typed here, so validation fails. No keeps the dialog open and stores
  // nothing. Closing then asks a second question whose wording differs from kChanged, and its No
  // ends with mrCancel.
  TDziecko other;
  auto* dlg2 = new TDziecko_InputForm(nullptr, true, false);
  dlg2->dbo = &other;
  dlg2->EditNew();
  Script = [&] {
    Type(dlg2->txtImie, "Jan");
    dlg2->SaveButton()->click();
  };
  // Two answers: the first is for the validation message, the second for the close question.
  Answers = {btNo, btNo};
  EXPECT_EQ(dlg2->ShowModal(true), TFormInputForm::mrCancel);
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[1], "Pytanie o zapis danych|Czy zapisać wprowadzone zmiany przed zamknięciem?");
  EXPECT_EQ(other.FImie, "");
}

// Cancel on the close question returns to the dialog. The script is still running, so it sees the
// dialog visible and then saves, which gives mrOK.
TEST_F(InputDialogsTest, CancelInTheCloseQuestionKeepsTheDialogOpen) {
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  bool stillOpen = false;
  Script = [&] {
    Type(dlg->txtImie, "Jan");
    dlg->CancelButton()->click();
    stillOpen = dlg->isVisible();
    dlg->SaveButton()->click();
  };
  Answers = {btCancel};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(child.FImie, "Jan");
}

// The callback passed to Edit runs on save. Its exception reaches the error handler, yet the
// record is already stored and the result is mrOK.
TEST_F(InputDialogsTest, AnErrorOfTheSaveCallbackIsReportedAndTheRecordStored) {
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit([] { throw std::runtime_error("zapis nieudany"); });
  Script = [&] {
    Type(dlg->txtNazwisko, "Nowak");
    Type(dlg->txtImie, "Jan");
    dlg->SaveButton()->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(child.FNazwisko, "Nowak");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("zapis nieudany"), std::string::npos);
}

// The dialog is made 50 pixels wider and taller than the work area. FitToWorkArea then moves it to
// the area's top-left corner and cuts its frame to the area's height.
TEST_F(InputDialogsTest, ADialogLargerThanTheWorkAreaIsPlacedAtItsCorner) {
  TDziecko child;
  TDziecko_InputForm dlg(nullptr, false, true);
  dlg.dbo = &child;
  dlg.Edit();
  const QRect area = dlg.screen()->availableGeometry();
  dlg.resize(area.width() + 50, area.height() + 50);
  dlg.move(100, 100);
  dlg.FitToWorkArea();
  EXPECT_EQ(dlg.pos(), area.topLeft());
  EXPECT_LE(dlg.frameGeometry().height(), area.height()) << "cut to the work area, its content scrolls";
}

// Opens a dialog of class D over a new record of class R and answers whether its smallest size fits a
// laptop's screen and its name box shows a long name whole.
template <class D, class R, class... A>
void ExpectFitsALaptop(const char* name, A&&... args) {
  // Every dialog checked in one test goes through this helper, so the trace names the failing one.
  SCOPED_TRACE(name);
  R record;
  record.FNazwa = kLongName;
  // The extra constructor arguments are forwarded after the three shared flags. The foreign-income
  // dialog uses this to get its country list.
  D dlg(nullptr, false, true, std::forward<A>(args)...);
  dlg.dbo = &record;
  dlg.Edit();
  dlg.Show();
  QApplication::processEvents();
  EXPECT_TRUE(kv::testing::FitsLaptopScreen(dlg));
  // Only an edit whose text equals the long name is checked. Its width must cover the text's
  // advance plus 8 pixels.
  for (QLineEdit* edit : dlg.template findChildren<QLineEdit*>()) {
    if (edit->text() != QString::fromStdString(record.FNazwa)) continue;
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()) + 8) << "the name is cut";
  }
  // Force is set before closing, so close is not held up by a question.
  dlg.SetForceClose(true);
  dlg.close();
}

// Every input dialog fits a laptop's screen with its frame (what is taller scrolls), and shows a long name
// whole; the lump-sum business dialog too.
TEST_F(InputDialogsTest, EveryDialogFitsALaptopScreenAndShowsItsNameWhole) {
  ExpectFitsALaptop<TPIT_11_18_InputForm, TPIT_11>("PIT-11");
  ExpectFitsALaptop<TPIT_40A_11A_InputForm, TPIT40A11A>("PIT-40A/11A");
  ExpectFitsALaptop<TPIT_8C_InputForm, TPIT_8C>("PIT-8C");
  ExpectFitsALaptop<TNajem_InputForm, TDochodNajem>("najem");
  ExpectFitsALaptop<TDzialySpecjalne_InputForm, TDochodDzialySpecjalneProdukcjiRolnej>("działy specjalne");
  ExpectFitsALaptop<TInneDochody_InputForm, TDochodInneZrodla>("inne");
  ExpectFitsALaptop<TPrawaAutorskie_InputForm, TDochodPrawaAutorskie>("prawa autorskie");
  ExpectFitsALaptop<TDochodyDziecka_InputForm, TDochodDziecka>("dochody dziecka");
  ExpectFitsALaptop<TDochodyZagraniczne_InputForm, TDochodZagraniczny>(
      "zagraniczne", std::vector<TKraj>{{"Niemcy", "DE", "p"}});
  ExpectFitsALaptop<TUlgaRehabilitacyjna_InputForm, TUlgaRehabilitacyjna>("rehabilitacyjna");
  ExpectFitsALaptop<TDarowizna_InputForm, TDarowiznaPrzelew>("darowizna");
  ExpectFitsALaptop<TDarowiznaKrew_InputForm, TDarowiznaKrew>("krew");
  ExpectFitsALaptop<TZbycieNieruchomosci_InputForm, TDochodZbycieNieruchomosciPIT39>("zbycie");
  // The business dialog is set up by hand as a partnership taxed by lump sum. Those choices decide
  // which of its groups show while it is measured.
  TDziałalnośćWszystko firm;
  firm.FSpolka = true;
  firm.FRyczalt = true;
  TDzialalnosc_InputForm business(nullptr, false, true);
  business.dbo = &firm;
  business.Edit();
  business.Show();
  QApplication::processEvents();
  EXPECT_TRUE(kv::testing::FitsLaptopScreen(business));
  business.SetForceClose(true);
  business.close();
}

// ShowModal(false) returns 0 at once and disables the owner. The owner is enabled again only when
// the dialog closes.
TEST_F(InputDialogsTest, ASemiModalDialogDisablesItsOwnerUntilItCloses) {
  QWidget owner;
  owner.show();
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(&owner, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  EXPECT_EQ(dlg->ShowModal(false), 0);
  EXPECT_FALSE(owner.isEnabled());
  dlg->close();
  EXPECT_TRUE(owner.isEnabled());
}

// The monthly boxes drive the relief amounts until "określ kwoty samodzielnie" is checked. Until
// then the amount boxes are read-only.
TEST_F(InputDialogsTest, TheChildReliefFollowsTheMonthsUntilTypedByHand) {
  TDziecko child;
  child.FNazwisko = "Kowalski";
  child.FImie = "Adam";
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->Edit();
  EXPECT_TRUE(dlg->txtPodatnikOdliczenie->isReadOnly());
  // With month 1 given to both people, the sum 92,67 is split in two: 46.335 becomes 46,34 for the
  // taxpayer and 46,33 for the spouse. Unchecking the spouse's month gives the taxpayer all 92,67
  // and the spouse 0,00.
  dlg->chkgPodatnik[1]->click();
  dlg->chkgMalzonek[1]->click();
  EXPECT_EQ(dlg->txtPodatnikOdliczenie->text(), "46,34");
  EXPECT_EQ(dlg->txtMalzonekOdliczenie->text(), "46,33");
  dlg->chkgMalzonek[1]->click();
  EXPECT_EQ(dlg->txtPodatnikOdliczenie->text(), "92,67");
  EXPECT_EQ(dlg->txtMalzonekOdliczenie->text(), "0,00");
  dlg->chkOkreslKwotySamodzielnie->click();
  EXPECT_FALSE(dlg->txtPodatnikOdliczenie->isReadOnly());
  // Once set by hand, the typed amount survives a month click. It is shown as "500,00" and stored
  // as 500.
  Type(dlg->txtPodatnikOdliczenie, "500");
  dlg->chkgPodatnik[0]->click();
  EXPECT_EQ(dlg->txtPodatnikOdliczenie->text(), "500,00");
  Script = [&] { dlg->SaveButton()->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(child.Fp[0]);
  EXPECT_FALSE(child.Fm[0]);
  EXPECT_TRUE(child.FPodatnikCalyRok);
  EXPECT_TRUE(child.FOkreslKwoteSamodzielnie);
  EXPECT_DOUBLE_EQ(child.FPodatnikOdliczenie, 500);
}

// A valid PESEL fills the birth date when the record is saved, here 8 July 2002, and no message
// opens. A PESEL with a wrong check digit leaves the date as it was.
TEST_F(InputDialogsTest, AValidPESELSetsTheBirthDate) {
  TDziecko child;
  auto* dlg = new TDziecko_InputForm(nullptr, true, false);
  dlg->dbo = &child;
  dlg->EditNew();
  Script = [&] {
    Type(dlg->txtPESEL, "02270803624");
    Type(dlg->txtNazwisko, "Nowak");
    dlg->SaveButton()->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(child.FDataUrodzenia, EncodeDate(2002, 7, 8));
}

// A new business starts as a sole proprietorship with the taxpayer's group and NIP hidden.
// Choosing a partnership shows them.
TEST_F(InputDialogsTest, APartnershipShowsTheTaxpayersRoundedShares) {
  TDziałalnośćWszystko firm;
  auto* dlg = new TDzialalnosc_InputForm(nullptr, true, false);
  dlg->dbo = &firm;
  dlg->EditNew();
  EXPECT_FALSE(dlg->grpDochodPodatnika->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->txtNIP->isVisibleTo(dlg));
  dlg->rgFormaDzialalnosci[1]->click();
  EXPECT_TRUE(dlg->grpDochodPodatnika->isVisibleTo(dlg));
  EXPECT_TRUE(dlg->txtNIP->isVisibleTo(dlg));
  Type(dlg->txtNazwaPracodawcy, "Zakład Łódź");
  Type(dlg->txtPrzychod, "1000");
  Type(dlg->txtKoszty, "300");
  // The share is typed as a percentage. The taxpayer's figures are then 1000 × 33,33% = 333,30
  // revenue, 300 × 33,33% = 99,99 costs, and 333,30 − 99,99 = 233,31 income. It is stored as the
  // fraction 0.3333.
  Type(dlg->txtUdzial, "33,33");
  EXPECT_EQ(dlg->txtDochod->text(), "700,00");
  EXPECT_EQ(dlg->txtPrzychodPodatnika->text(), "333,30");
  EXPECT_EQ(dlg->txtKosztyPodatnika->text(), "99,99");
  EXPECT_EQ(dlg->txtDochodPodatnika->text(), "233,31");
  Script = [&] { dlg->SaveButton()->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(firm.FSpolka);
  EXPECT_FALSE(firm.FRyczalt);
  EXPECT_EQ(firm.FNazwa, "Zakład Łódź");
  EXPECT_DOUBLE_EQ(firm.FPrzychod, 1000);
  EXPECT_NEAR(firm.FUdzial, 0.3333, 1e-12);
  EXPECT_NEAR(firm.PrzychodPodatnika(), 333.30, 1e-9);
}

// The lump-sum option of a sole proprietorship shows only the firm's data and its rates. The
// lump-sum sum shows the 200 stored in FPrzychod85 as "200,00".
TEST_F(InputDialogsTest, TheLumpSumOfASoleProprietorshipShowsOnlyTheFirmAndItsRates) {
  TDziałalnośćWszystko firm;
  firm.FUdzial = 0.5;
  firm.FPrzychod85 = 200;
  auto* dlg = new TDzialalnosc_InputForm(nullptr, true, false);
  dlg->dbo = &firm;
  dlg->Edit();
  dlg->rgFormaOpodatkowania[2]->click();
  EXPECT_TRUE(dlg->grpDaneFirmy->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->grpDochodFirmy->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->grpDochodPodatnika->isVisibleTo(dlg));
  EXPECT_TRUE(dlg->grpRyczaltFirmy->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->grpRyczaltPodatnika->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->txtNIP->isVisibleTo(dlg));
  EXPECT_EQ(dlg->txtRyczaltSuma->text(), "200,00");
  Script = [&] { dlg->SaveButton()->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(firm.FRyczalt);
  EXPECT_FALSE(firm.FPodatekLiniowy);
  // With no share group shown, saving leaves the 0.5 share as it was.
  EXPECT_DOUBLE_EQ(firm.FUdzial, 0.5);  // neither share group shows: the share is kept
}

}  // namespace
}  // namespace kv::pit
