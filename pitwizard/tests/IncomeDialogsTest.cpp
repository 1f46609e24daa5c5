// The income and relief dialogs: their record round trips, derived boxes, layouts and warnings, with the
// scripted user of ScriptedUser.h.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/ReliefDialogs.h"
#include "pitwizard/tests/ScriptedUser.h"

namespace kv::pit {
namespace {

using IncomeDialogsTest = InputDialogsTest;

// Makes a dialog of class D over Record, opened new or for editing.
template <class D, class R, class... A>
D* Open(R& record, bool isNew, A&&... args) {
  // The record is attached before EditNew or Edit, the same order pitdemo uses. Tests that never
  // call ShowModal delete the dialog themselves.
  auto* dlg = new D(nullptr, true, false, std::forward<A>(args)...);
  dlg->dbo = &record;
  if (isNew)
    dlg->EditNew();
  else
    dlg->Edit();
  return dlg;
}

TEST_F(IncomeDialogsTest, PIT11CostBoxesAndEmploymentIncome) {
  TPIT_11 pit;
  auto* dlg = Open<TPIT_11_18_InputForm>(pit, true);
  // Income 5000, costs 1335 and box 41 665 give box 37: 5000 − 1335 − 665 = 3000,00.
  Type(dlg->txt35, "5000");
  Type(dlg->txt36, "1335");
  Type(dlg->txt41, "665");
  EXPECT_EQ(dlg->txt37->text(), "3000,00");
  // Ticking chk[2] unticks chk[0]: at most one cost box stays ticked.
  dlg->chk[0]->click();
  dlg->chk[2]->click();
  EXPECT_FALSE(dlg->chk[0]->isChecked());
  EXPECT_TRUE(dlg->chk[2]->isChecked());
  Script = [&] { dlg->SaveButton()->click(); };
  Answers = {btNo, btNo};  // no employer's name: do not store, then leave without storing
  // Both No answers end the dialog with mrCancel and leave the record untouched, so FPrzychodPraca
  // is still 0.
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrCancel);
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown[0].find("Wpisz nazwę pracodawcy."), std::string::npos);
  EXPECT_EQ(pit.FPrzychodPraca, 0);

  // An existing item whose only ticked cost box is unticked stores 0.
  Shown.clear();
  pit.FNazwa = "Huta Łaziska";
  // Cost type 3 shows as chk[2] ticked.
  pit.FKosztyUzyskaniaTyp = 3;
  pit.FPrzychodPraca = 5000;
  auto* dlg2 = Open<TPIT_11_18_InputForm>(pit, false);
  EXPECT_TRUE(dlg2->chk[2]->isChecked());
  // With no costs typed, box 37 equals the income, 5000,00.
  EXPECT_EQ(dlg2->txt37->text(), "5000,00");
  Script = [&] {
    dlg2->chk[2]->click();
    dlg2->SaveButton()->click();
  };
  EXPECT_EQ(dlg2->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(pit.FKosztyUzyskaniaTyp, 0);
  EXPECT_EQ(pit.FPrzychodPraca, 5000);
}

TEST_F(IncomeDialogsTest, SwitchingToPIT40AShowsTheSettledAdvance) {
  TPIT40A11A pit;
  auto* dlg = Open<TPIT_40A_11A_InputForm>(pit, true);
  // A new item starts as PIT-11A, with box 34 shown and the settled advance hidden until PIT-40A
  // is chosen.
  EXPECT_TRUE(dlg->rbPIT11A->isChecked());
  EXPECT_TRUE(dlg->txt34->isVisibleTo(dlg));
  EXPECT_FALSE(dlg->pZaliczkaRozliczona->isVisibleTo(dlg));
  Script = [&] {
    dlg->rbPIT40A->click();
    Type(dlg->pZaliczkaRozliczona, "120");
    dlg->SaveButton()->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_FALSE(pit.FPIT11A);
  EXPECT_EQ(pit.FZaliczkaPoRozliczeniu, 120);
}

TEST_F(IncomeDialogsTest, RenamingARentalIsTrackedAndTheLumpSumHidesTheCosts) {
  TDochodNajem najem;
  najem.FNazwa = "Mieszkanie";
  najem.FZaliczka = 77;
  auto* dlg = Open<TNajem_InputForm>(najem, false);
  Script = [&] {
    Type(dlg->txtNazwa, "Mieszkanie na Żoliborzu");
    // The second taxation choice is stored as FRyczalt.
    dlg->rgFormaOpodatkowania[1]->click();
    dlg->CancelButton()->click();
  };
  Answers = {btYes};
  // Cancel with changes asks, and Yes stores them and ends with mrOK.
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(Shown, std::vector<std::string>{"Pytanie o zapis danych|Wprowadzono zmiany, czy chcesz je "
                                            "zapisać przed zamknięciem okna?"});
  EXPECT_EQ(najem.FNazwa, "Mieszkanie na Żoliborzu");
  EXPECT_TRUE(najem.FRyczalt);
  // A field the dialog never touched keeps its value through the round trip.
  EXPECT_EQ(najem.FZaliczka, 77);

  // The name alone is a change the close question asks about.
  Shown.clear();
  auto* dlg2 = Open<TNajem_InputForm>(najem, false);
  // The lump sum chosen above hides the costs box when the record is reopened.
  EXPECT_FALSE(dlg2->txtKoszty->isVisibleTo(dlg2));
  Script = [&] {
    Type(dlg2->txtNazwa, "Garaż");
    dlg2->CancelButton()->click();
  };
  Answers = {btNo};
  // No discards the new name and ends with mrCancel.
  EXPECT_EQ(dlg2->ShowModal(true), TFormInputForm::mrCancel);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(najem.FNazwa, "Mieszkanie na Żoliborzu");
}

TEST_F(IncomeDialogsTest, LeavingTheDueAdvancesFillsEmptyPaidOnes) {
  TDochodInneZrodla inne;
  auto* dlg = Open<TInneDochody_InputForm>(inne, true);
  // Leaving the due advances copies 500 into the empty paid box. Once the paid box holds 0,01,
  // changing the due advances to 700 leaves it alone.
  Type(dlg->txtNalezneZaliczki, "500");
  EXPECT_EQ(dlg->txtZaplaconeZaliczki->text(), "500,00");
  Type(dlg->txtZaplaconeZaliczki, "0,01");
  Type(dlg->txtNalezneZaliczki, "700");
  EXPECT_EQ(dlg->txtZaplaconeZaliczki->text(), "0,01");
  Type(dlg->txtPrzychod, "1000,50");
  Type(dlg->txtKoszty, "200");
  // 1000,50 − 200 = 800,50.
  EXPECT_EQ(dlg->txtDochod->text(), "800,50");
  Script = [&] { dlg->SaveButton()->click(); };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(inne.FZaliczka, 700);
  EXPECT_EQ(inne.FWplaconeZaliczki, 0.01);
  EXPECT_EQ(inne.FPrzychod, 1000.5);

  TDochodDzialySpecjalneProdukcjiRolnej dzialy;
  auto* dlg2 = Open<TDzialySpecjalne_InputForm>(dzialy, true);
  Script = [&] {
    // For the special farming sections the second choice is stored as FPodatekLiniowy.
    dlg2->rgFormaOpodatkowania[1]->click();
    dlg2->SaveButton()->click();
  };
  EXPECT_EQ(dlg2->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(dzialy.FPodatekLiniowy);
}

TEST_F(IncomeDialogsTest, ChangingTheRightToAChildsIncomeIsTracked) {
  TDochodDziecka dochod;
  auto* dlg = Open<TDochodyDziecka_InputForm>(dochod, false);
  Script = [&] {
    // The second right-to-income choice is a change: Cancel asks, and Yes stores FPozytki as 1.
    dlg->rgPrawoDoPozytkow[1]->click();
    dlg->CancelButton()->click();
  };
  Answers = {btYes};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(dochod.FPozytki, 1);
}

const std::vector<TKraj> kKraje = {{"Niemcy", "DE", "p"}, {"Wielka Brytania", "GB", "z"}};

TEST_F(IncomeDialogsTest, TheCountryIsLookedUpIgnoringCaseAndAnUnchangedOneIsKept) {
  TDochodZagraniczny dochod;
  auto* dlg = Open<TDochodyZagraniczne_InputForm>(dochod, true, kKraje);
  Script = [&] {
    // The lower-case name matches the list entry, so the list's spelling and its code GB are
    // stored with no warning.
    dlg->cmbKraj->setEditText("wielka brytania");
    // Only the last click counts, so the method ends at 0.
    dlg->rgMetodaOpodatkowania[1]->click();
    dlg->rgMetodaOpodatkowania[0]->click();
    dlg->SaveButton()->click();
  };
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(dochod.FKraj, "Wielka Brytania");
  EXPECT_EQ(dochod.FKodKraju, "GB");
  EXPECT_EQ(dochod.FMetodaOpodatkowania, 0);

  // An unchanged record keeps its country.
  dochod.FPrzychod[TDochodZagraniczny::Praca] = 100;
  auto* dlg2 = Open<TDochodyZagraniczne_InputForm>(dochod, false, kKraje);
  EXPECT_FALSE(dlg2->txtPodatek[TDochodZagraniczny::Praca]->isEnabled());
  EXPECT_TRUE(dlg2->txtPodatek[TDochodZagraniczny::PIT38]->isEnabled());
  Script = [&] {
    Type(dlg2->txtPodatek[TDochodZagraniczny::PIT38], "19");
    dlg2->SaveButton()->click();
  };
  EXPECT_EQ(dlg2->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(dochod.FKraj, "Wielka Brytania");
  EXPECT_EQ(dochod.FPodatek[TDochodZagraniczny::PIT38], 19);
  EXPECT_EQ(dochod.FPrzychod[TDochodZagraniczny::Praca], 100);

  // An unlisted name empties the code (not a change by itself), and saving warns; No stores nothing and
  // the unchanged record closes without a question.
  auto* dlg3 = Open<TDochodyZagraniczne_InputForm>(dochod, false, kKraje);
  Script = [&] {
    dlg3->cmbKraj->setEditText("Atlantyda");
    EXPECT_EQ(dlg3->txtKodKraju->text(), "");
    dlg3->SaveButton()->click();
  };
  Answers = {btNo};
  EXPECT_EQ(dlg3->ShowModal(true), TFormInputForm::mrOK);
  EXPECT_EQ(Shown.size(), 1u);
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown[0].find("Nie wybrano prawidłowej nazwy kraju."), std::string::npos);
  // The code stored by the first dialog survives the refused save.
  EXPECT_EQ(dochod.FKodKraju, "GB");
}

TEST_F(IncomeDialogsTest, TheRealEstateIncomeDeductsDepreciation) {
  TDochodZbycieNieruchomosciPIT39 zbycie;
  zbycie.FPrzychod = 300000;
  zbycie.FKoszty = 200000;
  zbycie.FAmortyzacja = 15000.5;
  auto* dlg = Open<TZbycieNieruchomosci_InputForm>(zbycie, false);
  // 300000 − 200000 − 15000,50 = 84999,50.
  EXPECT_EQ(dlg->txtDochod->text(), "84999,50");
  delete dlg;
}

TEST_F(IncomeDialogsTest, TheHelpPaneShowsItsPageOfTheProgramFolder) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv-pitwizard-help-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "html");
  std::ofstream(dir / "html" / "kreator_pit39.html") << "<p>Sprzedaż nieruchomości przed upływem pięciu lat</p>";
  // The old value is kept so that it can be restored, or unset if it was empty, before the test
  // ends.
  const QByteArray previous = qgetenv("KALVOR_PROGRAM_DIR");
  // The real-estate dialog reads html/kreator_pit39.html under this folder into its help pane.
  qputenv("KALVOR_PROGRAM_DIR", QByteArray::fromStdString(dir.string()));
  TDochodZbycieNieruchomosciPIT39 zbycie;
  auto* dlg = Open<TZbycieNieruchomosci_InputForm>(zbycie, false);
  ASSERT_NE(dlg->HelpPane(), nullptr);
  EXPECT_EQ(dlg->HelpPane()->toPlainText(), QString::fromUtf8("Sprzedaż nieruchomości przed upływem pięciu lat"));
  delete dlg;
  TDochodInneZrodla inne;
  auto* other = Open<TInneDochody_InputForm>(inne, false);
  // The other-income dialog has no help pane at all.
  EXPECT_EQ(other->HelpPane(), nullptr);
  delete other;
  if (previous.isEmpty())
    qunsetenv("KALVOR_PROGRAM_DIR");
  else
    qputenv("KALVOR_PROGRAM_DIR", previous);
  std::filesystem::remove_all(dir);
}

TEST_F(IncomeDialogsTest, ReliefWarnings) {
  TUlgaRehabilitacyjna ulga;
  auto* dlg = Open<TUlgaRehabilitacyjna_InputForm>(ulga, true);
  // The dependant's income box stays disabled until the second person choice is made.
  EXPECT_FALSE(dlg->txtDochodOsoby->isEnabled());
  Script = [&] {
    dlg->rgOsoba[1]->click();
    // 9120,01 is over the 9120 zł limit, so saving warns, and Yes stores the amount anyway.
    Type(dlg->txtDochodOsoby, "9120,01");
    dlg->SaveButton()->click();
  };
  Answers = {btYes};
  EXPECT_EQ(dlg->ShowModal(true), TFormInputForm::mrOK);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("nie może przekraczać 9120 zł"), std::string::npos);
  EXPECT_EQ(ulga.FOsobaNiepelnosprawna, 1);
  EXPECT_EQ(ulga.FDochodOsobyNaUtrzymaniu, 9120.01);

  // Donations: the amounts first, then each required part of the address in order. Each refused store is
  // followed by the close question, whose Cancel keeps the dialog open.
  Shown.clear();
  TDarowiznaPrzelew dar;
  auto* d = Open<TDarowizna_InputForm>(dar, true);
  Script = [&] {
    // Each refused store adds two entries to Shown, the warning and then the close question, so
    // three refusals give six entries.
    d->SaveButton()->click();
    Type(d->txtDarowiznaPodatnik, "150");
    d->SaveButton()->click();
    for (QLineEdit* e : {d->txtNazwa, d->txtKraj, d->txtMiejscowosc, d->txtNumerDomu, d->txtKodPocztowy})
      Type(e, "x");
    d->SaveButton()->click();
    Type(d->txtPoczta, "Kraków");
    // With every required part filled, this save stores without a question.
    d->SaveButton()->click();
  };
  Answers = {btNo, btCancel, btNo, btCancel, btNo, btCancel};
  EXPECT_EQ(d->ShowModal(true), TFormInputForm::mrOK);
  ASSERT_EQ(Shown.size(), 6u);
  EXPECT_NE(Shown[0].find("Nie wpisano wartości darowizny."), std::string::npos);
  EXPECT_NE(Shown[1].find("Nie wprowadzono żadnych danych"), std::string::npos);
  EXPECT_NE(Shown[2].find("Nie wpisano nazwy obdarowanego."), std::string::npos);
  EXPECT_NE(Shown[4].find("Nie wpisano poczty obdarowanego."), std::string::npos);
  EXPECT_EQ(dar.FKwotaPodatnik, 150);
  EXPECT_EQ(dar.FPoczta, "Kraków");

  Shown.clear();
  TDarowiznaKrew krew;
  auto* k = Open<TDarowiznaKrew_InputForm>(krew, true);
  Script = [&] { k->SaveButton()->click(); };
  // No refuses the store, and No at the close question ends with mrCancel.
  Answers = {btNo, btNo};
  EXPECT_EQ(k->ShowModal(true), TFormInputForm::mrCancel);
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown[0].find("Nie wpisano ilości oddanej krwi lub osocza."), std::string::npos);
}

}  // namespace
}  // namespace kv::pit
