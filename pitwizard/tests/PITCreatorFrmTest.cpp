// The wizard window, headless with a scripted user, over the domain fixture's books (its owner is the
// taxpayer; a second owner is stored as the spouse) and authored declaration definitions: the opening
// protocol, navigation over hidden pages, the close questions, the advances' copy and the internet months'
// copy-forward, list editing through the dialogs, and a rich joint scenario from the first page to the
// summary, the created declarations handed to the form windows and the answers reopened by their number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QFocusEvent>

#include <deque>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"
#include "domain/Udzialy.h"
#include "domain/fixture/DomainFixture.h"
#include "lists/ListServices.h"
#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/PITCreatorFrm.h"
#include "ui/tests/LaptopScreen.h"
#include "pitwizard/core/PITRecords.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"
#include "pitwizard/tests/ScriptedUser.h"
#include "explorer/core/OXNNodeList.h"
#include "windows/LookUpFrm.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv::pit {
namespace {

// The form windows the wizard opens, recorded.
class TRecordingListWindows : public IListWindows {
 public:
  struct TWindow {
    std::unique_ptr<OXNFormReportData> Report;
    std::string Caption;
  };
  std::vector<TWindow> Windows;
  void EditNew(const std::string&, TBaseDBTree&, TNode&, TNodeSet&, bool, bool, bool) override {}
  void Edit(const std::string&, TBaseDBTree&, const TGUID&, TNodeSet&, bool, bool) override {}
  bool DeleteNode(TBaseDBTree&, const std::string&, const TGUID&, TNodeSet&) override { return false; }
  void ShowInfoLocked(TBaseDBTree&, const TGUID&, bool) override {}
  std::string CreateNewForm(TBaseDBTree&, TNodeSet&, const std::string&) override { return {}; }
  void EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData> report, const std::string& caption, const TGUID&,
                bool, bool) override {
    Windows.push_back({std::move(report), caption});
  }
  std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree&) override { return nullptr; }
  void OpenPITWizard(TBaseDBTree&, TUdzialowiec*) override {}
  void EditText(TBaseDBTree&, const TGUID&, const TGUID&, bool) override {}
};

class PITCreatorFrmTest : public kv::test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    FHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      if (auto* box = dynamic_cast<TInfoForm*>(&form)) {
        Shown.push_back(box->Info());
        if (PressEnter) {  // the user presses Enter: the default button answers
          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(box, &enter);
          return;
        }
        AnswerNext(*box, Answers);
        return;
      }
      Dialogs.push_back(form.windowTitle().toStdString());
      if (!Scripts.empty()) {
        auto script = std::move(Scripts.front());
        Scripts.pop_front();
        script(form);
      }
      for (int i = 0; i < 3 && form.isVisible(); ++i) form.close();
    });
    FErrors = UIBridge::InstallErrorHandler([this](QWidget*, const std::string& m) { Errors.push_back(m); });
    FListWindowsInstall = InstallListWindows(&FListWindows);
    FCatalogue.WithScripts = true;
    Taxpayer = dynamic_cast<TUdzialowiec*>(Node(DomainFixtureID(40)));
    const TGUID spouse = Stored<TUdzialowiec>(Node(DomainFixtureID(40))->Parent(), [](TUdzialowiec& u) {
      u.FImie = "Anna";
      u.FNazwisko = "Kowalska";
      u.FPESEL = "85010112345";
    });
    Spouse = dynamic_cast<TUdzialowiec*>(Node(spouse));
  }
  void TearDown() override {
    if (FWizard) {
      FWizard->SetForceClose(true);
      FWizard->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Answers.empty());
    EXPECT_EQ(Errors, std::vector<std::string>{});
    FListWindows.Windows.clear();
    FListWindowsInstall.Reset();
    EditorsCoreTest::TearDown();
  }

  // The opening protocol with the test's store and definitions.
  TPITCreatorForm& Open(TUdzialowiec* podatnik, int64_t id = 0, QWidget* owner = nullptr) {
    FWizard = new TPITCreatorForm(owner, true, false);
    FWizard->SetStoreFolder(FDir.string());
    FWizard->SetMakerFactory([this](TPITCreatorForm&) { return std::make_unique<test::TPITTestMaker>(FCatalogue); });
    FWizard->SetPodatnikNode(podatnik);
    FWizard->SetTree(FTree.get());
    FWizard->SetID(id);
    FWizard->EditNew(0);
    FWizard->ShowModal(false);
    QApplication::processEvents();
    return *FWizard;
  }
  int Page() const { return FWizard->pagesWizard->ActivePage(); }
  static void Type(QLineEdit* edit, const QString& text) {
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit, &in);
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
  }
  // Saves the input dialog the script runs on, as its "Zapisz" does.
  static void SaveDialog(OXNForm& form) {
    static_cast<TFormInputForm&>(form).Changed();
    static_cast<TFormInputForm&>(form).SaveButton()->click();
  }
  template <class W>
  W& Control(const char* name) {
    W* w = FWizard->findChild<W*>(name);
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
  }
  std::deque<TButtons> Answers;
  bool PressEnter = false;
  std::vector<std::string> Shown, Errors, Dialogs;
  std::deque<std::function<void(OXNForm&)>> Scripts;
  TUdzialowiec* Taxpayer = nullptr;
  TUdzialowiec* Spouse = nullptr;
  QPointer<TPITCreatorForm> FWizard;
  test::TPITTestCatalogue FCatalogue;
  TRecordingListWindows FListWindows;
  TScopedInstall<IListWindows*> FListWindowsInstall;
  TScopedInstall<OXNForm::TModalHook> FHook;
  TScopedInstall<UIBridge::TErrorHandler> FErrors;
};

// On a laptop's screen the wizard fits with its frame and "Następny krok" stays in the window on every page:
// a page taller than its room scrolls.
TEST_F(PITCreatorFrmTest, TheWizardFitsALaptopScreenWithItsButtonsOnEveryPage) {
  TPITCreatorForm& w = Open(Taxpayer);
  EXPECT_TRUE(kv::testing::FitsLaptopScreen(w));
  w.resize(kv::testing::LaptopClientSize());
  for (int page = 0; page < PITPageCount; ++page) {
    if (!w.pagesWizard->PageVisible(page)) continue;
    w.pagesWizard->SetActivePage(page);
    QApplication::processEvents();
    const QRect next(w.cmdNext->mapTo(&w, QPoint()), w.cmdNext->size());
    EXPECT_TRUE(w.rect().contains(next)) << "page " << page << ": " << next.y() << " in " << w.height();
  }
}

// On the last page the summary takes the room and the create button and the two-versions box stand in view
// below it without scrolling, on a laptop's screen, at the size of the pictures and at the wizard's smallest.
TEST_F(PITCreatorFrmTest, TheCreateButtonIsInViewOnTheLastPageWithoutScrolling) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.rbSposobOpodatkowania_wspolnie->click();
  w.UstawOsobe(2, Spouse);
  test::FillRichJointScenario(w.Answers(), Taxpayer->ID(), Spouse->ID());
  w.LoadAnswers();
  const QSize sizes[] = {kv::testing::LaptopClientSize(), QSize(1060, 760), w.minimumSize()};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    w.resize(size);
    while (Page() != tabGotowe) w.cmdNext->click();
    QApplication::processEvents();
    ASSERT_TRUE(w.btnSaveAndCreate->isEnabled());
    ASSERT_TRUE(w.chkTworzObydwieWersje->isVisible());
    for (QAbstractButton* c : std::initializer_list<QAbstractButton*>{w.btnSaveAndCreate, w.chkTworzObydwieWersje})
      EXPECT_EQ(c->visibleRegion(), QRegion(c->rect()))
          << c->text().toStdString() << ": " << c->visibleRegion().boundingRect().height() << " of " << c->height()
          << " pixels shown";
    EXPECT_GT(w.HtmlView->height(), size.height() / 3);  // the summary keeps the room
    w.cmdPrev->click();
  }
}

TEST_F(PITCreatorFrmTest, WithNothingChosenNextSkipsEveryHiddenPageToTheEmptySummary) {
  {
    TPITCreatorForm noTree(nullptr, false, true);
    try {
      noTree.EditNew(0);
      ADD_FAILURE() << "loaded without a database";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Nie ustawiono FTree.");
    }
  }
  TPITCreatorForm& w = Open(nullptr);
  EXPECT_EQ(w.windowTitle(), "Kreator PIT");
  EXPECT_EQ(Page(), tabSposobOpodatkowania);
  EXPECT_FALSE(w.cmdPrev->isEnabled());
  w.cmdPrevClick();
  EXPECT_EQ(Page(), tabSposobOpodatkowania);
  EXPECT_EQ(w.lblPodatnik1Nazwisko->text(), "...");
  w.cmdNext->click();
  EXPECT_EQ(Page(), tabWyborPodatnika);
  w.cmdNext->click();
  EXPECT_EQ(Page(), tabGotowe);
  EXPECT_NE(w.Summary().Html.find("<h1>Nie wprowadzono danych</h1>"), std::string::npos);
  EXPECT_FALSE(w.btnSaveAndCreate->isEnabled());
  EXPECT_FALSE(w.cmdNext->isEnabled());
  w.cmdNextClick();
  EXPECT_EQ(Page(), tabGotowe);
  w.cmdPrev->click();
  EXPECT_EQ(Page(), tabWyborPodatnika);
  // Nothing chosen: changes close without a question.
  w.rbSposobOpodatkowania_wspolnie->click();
  EXPECT_TRUE(w.ModifiedFlag());
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(PITCreatorFrmTest, ANeverSavedRunWithAPersonAndChangesAsksBeforeItsDataAreLost) {
  TPITCreatorForm& w = Open(Taxpayer);
  EXPECT_EQ(w.lblPodatnik1Nazwisko->text().toStdString(), Taxpayer->FImie + " " + Taxpayer->FNazwisko);
  EXPECT_TRUE(w.Answers().Wskazany(Podatnik));
  EXPECT_FALSE(w.ModifiedFlag());
  EXPECT_TRUE(w.IsNewRun());
  // The pages of a chosen taxpayer follow.
  w.cmdNextClick();
  w.cmdNextClick();
  EXPECT_EQ(Page(), tabPrzychody);

  w.chkUlgaInternetowa->click();
  Answers = {btNo};
  EXPECT_FALSE(w.close());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0],
            "Jeśli opuścisz kreator bez wygenerowania PIT-ów to wszystkie dane, które wprowadziłeś w kreatorze zostną "
            "utracone. Czy chcesz opuścić kreator bez generowania zeznań PIT?");
  Answers = {btYes};
  EXPECT_TRUE(w.close());
}

// Enter on either close question answers "Nie": a never-saved run stays open, a saved one closes without
// saving.
TEST_F(PITCreatorFrmTest, EnterOnTheCloseQuestionsAnswersNo) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.chkUlgaInternetowa->click();
  PressEnter = true;
  EXPECT_FALSE(w.close());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("zostną utracone"), std::string::npos);
  EXPECT_TRUE(w.isVisible());

  PressEnter = false;
  w.Zapisz();
  const int64_t id = w.ID();
  w.chkUlgaInternetowa->click();  // unchecked again, not saved
  PressEnter = true;
  EXPECT_TRUE(w.close());
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[1], "Czy zapisać zmiany wprowadzone w kreatorze PIT?");
  TPITAnswerStore store(FDir.string());
  TPITAnswers saved;
  store.Load(id, saved);
  EXPECT_TRUE(saved.UlgaInternetowa);  // the change was not saved
}

// The add buttons of each person's pages put the records into that person's list.
TEST_F(PITCreatorFrmTest, TheAddButtonsOfEachPersonsPagesFillThatPersonsList) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.UstawOsobe(2, Spouse);
  struct TButton {
    const char* Name;
    int Page;
    TOsoba Person;
    bool Relief;  // a rehabilitation entry rather than an income
  };
  const TButton buttons[] = {
      {"cmdDodajPIT11Malzonek", tabPrzychodyMalzonka, Malzonek, false},
      {"cmdDodajPIT8cMalzonek", tabPrzychodyMalzonka, Malzonek, false},
      {"cmdDodajPIT11A40AMalzonek", tabPrzychodyMalzonka, Malzonek, false},
      {"cmdDodajPIT11", tabPrzychody, Podatnik, false},
      {"cmdDodajPIT8c", tabPrzychody, Podatnik, false},
      {"cmdDodajPIT11A40A", tabPrzychody, Podatnik, false},
      {"cmdDodajUlgeRehabilitacyjnaMalzonek", tabUlgaRehabilitacyjnaMalzonek, Malzonek, true},
      {"cmdDodajUlgeRehabilitacyjnaPodatnik", tabUlgaRehabilitacyjnaPodatnik, Podatnik, true},
  };
  size_t counts[2][2] = {};  // [person][relief]
  for (const TButton& b : buttons) {
    SCOPED_TRACE(b.Name);
    w.pagesWizard->SetActivePage(b.Page);
    Scripts = {SaveDialog};
    Control<QPushButton>(b.Name).click();
    ++counts[b.Person][b.Relief];
    for (TOsoba o : {Podatnik, Malzonek}) {
      EXPECT_EQ(w.Answers().Dochody[o].size(), counts[o][0]);
      EXPECT_EQ(w.Answers().Rehabilitacja[o].size(), counts[o][1]);
    }
  }
  EXPECT_EQ(w.tvDochody[Malzonek]->rowCount(), 3);
  EXPECT_EQ(w.tvRehabilitacja[Malzonek]->rowCount(), 1);
  EXPECT_EQ(Dialogs.size(), std::size(buttons));
}

// The single-parent manner hides the spouse's button and name and clears and disables the spouse's item
// of the art. 29 group; another manner shows them again.
TEST_F(PITCreatorFrmTest, TheSingleParentMannerHidesTheSpouse) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.chkgOpcjeOpodatkowania[1]->click();
  ASSERT_TRUE(w.chkgOpcjeOpodatkowania[1]->isChecked());
  w.rbSposobOpodatkowania_samwych->click();
  for (QWidget* c : std::initializer_list<QWidget*>{w.cmdWybierzMalzonka, w.lblPodatnik2, w.lblPodatnik2Nazwisko})
    EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
  EXPECT_FALSE(w.chkgOpcjeOpodatkowania[1]->isEnabled());
  EXPECT_FALSE(w.chkgOpcjeOpodatkowania[1]->isChecked());
  EXPECT_FALSE(w.cmdWybierzPodatnika->isHidden());
  w.rbSposobOpodatkowania_wspolnie->click();
  for (QWidget* c : std::initializer_list<QWidget*>{w.cmdWybierzMalzonka, w.lblPodatnik2, w.lblPodatnik2Nazwisko}) {
    EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();
    EXPECT_TRUE(c->isEnabled());
  }
  EXPECT_TRUE(w.chkgOpcjeOpodatkowania[1]->isEnabled());
}

TEST_F(PITCreatorFrmTest, TheSpouseIsPickedInTheOwnersLookUpWindowAndAClosedOneChangesNothing) {
  TPITCreatorForm& w = Open(Taxpayer);
  const TGUID spouse = Spouse->ID();
  Scripts = {[spouse](OXNForm& form) {
    auto& lookUp = dynamic_cast<TLookUpForm&>(form);
    for (int i = 0; i < lookUp.NodeList().Count(); ++i) {
      lookUp.NodeList().SetSelectedByIndex(i);
      if (lookUp.NodeList().GetSelectedID() == spouse) break;
    }
    lookUp.actSelect->trigger();
  }};
  w.cmdWybierzMalzonka->click();
  EXPECT_EQ(w.lblPodatnik2Nazwisko->text(), "Anna Kowalska");
  EXPECT_EQ(w.Answers().Osoba[Malzonek], spouse);
  EXPECT_TRUE(w.ModifiedFlag());
  w.SetModified(false);
  Scripts = {[](OXNForm& form) { dynamic_cast<TLookUpForm&>(form).actExit->trigger(); }};
  w.cmdWybierzPodatnika->click();
  EXPECT_EQ(w.Answers().Osoba[Podatnik], Taxpayer->ID());
  EXPECT_FALSE(w.ModifiedFlag());
}

// The wizard opened from the explorer window disables that window while it runs; the owners' look-up window it
// opens is the wizard's, so it is not disabled (drawn grey) with the explorer window.
TEST_F(PITCreatorFrmTest, TheOwnersLookUpWindowIsEnabledWhileTheExplorerWindowWaits) {
  QWidget explorer;
  explorer.resize(400, 300);
  explorer.show();
  explorer.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &explorer);
  TPITCreatorForm& w = Open(Taxpayer, 0, &explorer);
  EXPECT_FALSE(explorer.isEnabled());
  bool enabled = false;
  Scripts = {[&enabled](OXNForm& form) {
    enabled = form.isEnabled();
    dynamic_cast<TLookUpForm&>(form).actExit->trigger();
  }};
  w.cmdWybierzPodatnika->click();
  EXPECT_TRUE(enabled);
  w.SetForceClose(true);
  w.close();
  FWizard = nullptr;
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PITCreatorFrmTest, TheAdvancesCopyEveryMonthAndTheInternetMonthsCopyForwardToTheFirstFilledOne) {
  TPITCreatorForm& w = Open(Taxpayer);
  for (int m = 0; m < 12; ++m) w.txtZaliczka[Malzonek][rzZaliczkaR][m]->SetValue(100 + m);
  w.KopiujZaliczki(tabZaliczkiMalzonkaRyczalt);
  for (int m = 0; m < 12; ++m) EXPECT_DOUBLE_EQ(w.txtZaliczka[Malzonek][rzZaliczkaZaplaconaR][m]->Value(), 100 + m);
  EXPECT_DOUBLE_EQ(w.txtZaliczkaSuma[Malzonek][rzZaliczkaZaplaconaR]->Value(), 1266);
  EXPECT_DOUBLE_EQ(w.txtZaliczkaSuma[Malzonek][rzZaliczkaR]->Value(), 1266);
  EXPECT_TRUE(w.ModifiedFlag());

  w.txtInternet[Podatnik][6]->SetValue(50);
  Type(w.txtInternet[Podatnik][2], "100,00");
  const double expected[12] = {0, 0, 100, 100, 100, 100, 50, 0, 0, 0, 0, 0};
  for (int m = 0; m < 12; ++m) EXPECT_DOUBLE_EQ(w.txtInternet[Podatnik][m]->Value(), expected[m]) << m;
  EXPECT_DOUBLE_EQ(w.txtInternetRazem[Podatnik]->Value(), 450);
  // Enter in an amount box moves on to the next one.
  w.activateWindow();
  w.pagesWizard->SetActivePage(tabUlgaInternetowa);
  w.txtInternet[Podatnik][0]->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  EXPECT_EQ(w.focusWidget(), w.txtInternet[Podatnik][1]);
  // A month left without typing copies nothing.
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  QApplication::sendEvent(w.txtInternet[Podatnik][7], &in);
  QApplication::sendEvent(w.txtInternet[Podatnik][7], &out);
  EXPECT_DOUBLE_EQ(w.txtInternet[Podatnik][8]->Value(), 0);
}

TEST_F(PITCreatorFrmTest, IncomesGoToThePersonOfTheActivePageAndOpenInTheDialogOfTheirKind) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.UstawOsobe(2, Spouse);
  auto name = [](const char* text) {
    return [text](OXNForm& form) {
      form.findChildren<QLineEdit*>().first()->setText(QString::fromUtf8(text));
      static_cast<TFormInputForm&>(form).Changed();
      static_cast<TFormInputForm&>(form).SaveButton()->click();
    };
  };
  w.pagesWizard->SetActivePage(tabPrzychodyMalzonka);
  Scripts = {name("Wykłady")};
  w.findChild<QAction*>("mnuPrawaAutorskie")->trigger();
  w.pagesWizard->SetActivePage(tabPrzychody);
  Scripts = {name("Mieszkanie")};
  w.findChild<QAction*>("mnuNajem")->trigger();
  ASSERT_EQ(w.Answers().Dochody[Malzonek].size(), 1u);
  ASSERT_EQ(w.Answers().Dochody[Podatnik].size(), 1u);
  EXPECT_EQ(w.tvDochody[Malzonek]->item(0, 0)->text(), "Prawa autorskie");
  EXPECT_EQ(w.tvDochody[Podatnik]->item(0, 1)->text(), "Mieszkanie");
  // Edit opens the dialog of the record's kind; a cancelled new record is freed.
  w.tvDochody[Malzonek]->setCurrentCell(0, 0);
  w.tvDochody[Podatnik]->setCurrentCell(0, 0);
  w.EditRecord(w.tvDochody[Malzonek]);
  w.EditRecord(w.tvDochody[Podatnik]);
  Scripts = {[](OXNForm& form) { static_cast<TFormInputForm&>(form).CancelButton()->click(); }};
  w.pagesWizard->SetActivePage(tabPrzychodyMalzonka);
  Control<QPushButton>("cmdDodajPIT11Malzonek").click();
  EXPECT_EQ(Dialogs[2], "Prawa autorskie");
  EXPECT_EQ(Dialogs[3], "Najem");
  EXPECT_EQ(w.Answers().Dochody[Malzonek].size(), 1u);
  w.DeleteRecord(w.tvDochody[Podatnik]);
  EXPECT_TRUE(w.Answers().Dochody[Podatnik].empty());
  EXPECT_EQ(w.tvDochody[Podatnik]->rowCount(), 0);
  w.tvDzieci->setCurrentCell(-1, -1);
  w.EditRecord(w.tvDzieci);  // no row: nothing
}

// Two businesses, six children, three donations and a foreign income, filed jointly: from the first page to
// the summary, the declarations created from the authored definitions, handed to the form windows and the
// answers reopened from a declaration's number.
TEST_F(PITCreatorFrmTest, ARichJointScenarioFromTheFirstPageToTheFormWindowsAndBack) {
  TPITCreatorForm& w = Open(Taxpayer);
  w.rbSposobOpodatkowania_wspolnie->click();
  w.cmdNextClick();
  w.UstawOsobe(2, Spouse);
  test::FillRichJointScenario(w.Answers(), Taxpayer->ID(), Spouse->ID());
  w.LoadAnswers();
  for (int m = 0; m < 12; ++m) w.txtZaliczka[Podatnik][rzZaliczkaZaplacona][m]->SetValue(0);
  w.KopiujZaliczki(tabZaliczkiPodatnika);

  std::vector<int> visited;
  while (Page() != tabGotowe) {
    w.cmdNextClick();
    visited.push_back(Page());
  }
  EXPECT_EQ(visited, (std::vector<int>{tabPrzychody, tabZUSPodatnika, tabZaliczkiPodatnika, tabPrzychodyMalzonka,
                                       tabUlgi, tabUlgaNaDzieci, tabDarowizny, tabGotowe}));
  const std::string& html = w.Summary().Html;
  EXPECT_NE(html.find("<li>zeznanie roczne PIT-36 wspólnie z małżonkiem</li>"), std::string::npos);
  EXPECT_NE(html.find("<li>załączniki: PIT/O, PIT/ZG małżonka, PIT/B podatnika</li>"), std::string::npos);
  EXPECT_TRUE(w.btnSaveAndCreate->isEnabled());
  EXPECT_FALSE(w.chkTworzObydwieWersje->isHidden());
  OXNFormReportData* joint = w.Declarations().Get("PIT36_Wspolny");
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(joint->Appendixes().AppendixCount(kPITO), 2);  // six children
  EXPECT_EQ(joint->Appendixes().AppendixCount(kPITZG), 1);
  EXPECT_EQ(joint->Appendixes().AppendixCount(kPITB), 1);  // the two businesses on one PIT/B
  EXPECT_DOUBLE_EQ(joint->Fields().GetCurrency("NaleznaZaliczkaDG"), 18000);
  EXPECT_DOUBLE_EQ(joint->Fields().GetCurrency("ZaliczkiWplacone"), 22000);  // and the spouse's PIT-11
  ASSERT_NE(w.Declarations().Get("PIT36_Podatnik"), nullptr);
  ASSERT_NE(w.Declarations().Get("PIT36_Malzonek"), nullptr);

  w.btnSaveAndCreate->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(FWizard.isNull());  // closed without a question and freed
  ASSERT_EQ(FListWindows.Windows.size(), 1u);  // only the joint version
  OXNFormReportData& shown = *FListWindows.Windows[0].Report;
  EXPECT_EQ(shown.ReportID(), "PIT36_17");
  const int32_t id = shown.CreatorID();
  EXPECT_GT(id, 0);

  // The form window's "Kreator PIT" reopens the answers by the declaration's number, unmodified.
  TPITCreatorForm& again = Open(nullptr, id);
  EXPECT_FALSE(again.ModifiedFlag());
  EXPECT_FALSE(again.IsNewRun());
  EXPECT_EQ(again.lblPodatnik2Nazwisko->text(), "Anna Kowalska");
  EXPECT_TRUE(again.rbSposobOpodatkowania_wspolnie->isChecked());
  EXPECT_EQ(again.tvDzieci->rowCount(), 6);
  EXPECT_DOUBLE_EQ(again.txtZaliczkaSuma[Podatnik][rzZaliczkaZaplacona]->Value(), 18000);
  // A change in a saved run asks whether to save it; Cancel keeps the window.
  again.chkDarowizny->click();
  Answers = {btCancel, btNo};
  EXPECT_FALSE(again.close());
  EXPECT_TRUE(again.close());
  EXPECT_EQ(Shown, (std::vector<std::string>{"Czy zapisać zmiany wprowadzone w kreatorze PIT?",
                                             "Czy zapisać zmiany wprowadzone w kreatorze PIT?"}));
}

}  // namespace
}  // namespace kv::pit
