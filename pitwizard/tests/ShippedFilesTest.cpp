// The wizard over the files the program ships in the build's program folder: the rental, child's-income,
// foreign-income and real-estate dialogs show their help page, the wizard window shows the page of each of
// its first steps in place of the page's short guide, and the foreign-income dialog the wizard opens lists
// the countries of the definitions database and takes the chosen country's code and treaty method.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTextBrowser>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/PITCreatorFrm.h"
#include "pitwizard/tests/ScriptedUser.h"
#include "sql/SQLite.h"
#include "vx/VXLibSystem.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv::pit {
namespace {

class ShippedPagesTest : public InputDialogsTest {
 protected:
  void SetUp() override {
    InputDialogsTest::SetUp();
    FProgram = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, KALVOR_PROGRAM_FOLDER "/");
  }
  template <class D, class R, class... A>
  QString PaneOf(R& record, A&&... args) {
    auto* dlg = new D(nullptr, true, false, std::forward<A>(args)...);
    dlg->dbo = &record;
    dlg->Edit();
    const QString text = dlg->HelpPane() != nullptr ? dlg->HelpPane()->toPlainText() : QString();
    delete dlg;
    return text;
  }
  TScopedInstall<std::string> FProgram;
};

TEST_F(ShippedPagesTest, TheFourDialogsWithAHelpPaneShowTheirPage) {
  TDochodNajem najem;
  TDochodDziecka dziecko;
  TDochodZagraniczny zagraniczny;
  TDochodZbycieNieruchomosciPIT39 zbycie;
  const struct {
    QString Pane;
    const char* Heading;
  } cases[] = {
      {PaneOf<TNajem_InputForm>(najem), "Najem lub dzierżawa"},
      {PaneOf<TDochodyDziecka_InputForm>(dziecko), "Dochody małoletnich dzieci"},
      {PaneOf<TDochodyZagraniczne_InputForm>(zagraniczny, std::vector<TKraj>{}), "Dochody uzyskane za granicą"},
      {PaneOf<TZbycieNieruchomosci_InputForm>(zbycie), "Zbycie nieruchomości nabytej po 31 grudnia 2008 r."},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.Pane.startsWith(QString::fromUtf8(c.Heading))) << c.Pane.toStdString();
}

// The wizard window on the fixture's books, shown; what the user does in its truly modal dialogs (a close
// question is answered No).
class ShippedWizardTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    FHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      if (auto* box = dynamic_cast<TInfoForm*>(&form)) {
        box->ClickButton(btNo);  // the close question: leave without storing
        return;
      }
      if (User) User(form);
      for (int i = 0; i < 3 && form.isVisible(); ++i) form.close();
    });
  }
  void TearDown() override {
    if (FWizard != nullptr) {
      FWizard->SetForceClose(true);
      FWizard->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FHook.Reset();
    EditorsCoreTest::TearDown();
  }
  TPITCreatorForm& Open(const std::string& programFolder) {
    FProgram = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, programFolder);
    FWizard = new TPITCreatorForm(nullptr, true, false);
    FWizard->SetStoreFolder(FDir.string());
    FWizard->SetTree(FTree.get());
    FWizard->EditNew(0);
    FWizard->ShowModal(false);
    QApplication::processEvents();
    return *FWizard;
  }
  // Opens the foreign-income dialog through the income page's menu "Pozostałe", picks Country and answers
  // what the dialog then shows: the list's size, the code and whether the proportional credit is chosen.
  struct TPicked {
    int Countries = 0;
    std::string Code;
    bool Proportional = false;
  };
  TPicked PickCountry(TPITCreatorForm& wizard, const char* country) {
    TPicked picked;
    User = [&](OXNForm& form) {
      auto* dialog = dynamic_cast<TDochodyZagraniczne_InputForm*>(&form);
      ASSERT_NE(dialog, nullptr);
      picked.Countries = dialog->cmbKraj->count();
      dialog->cmbKraj->setCurrentIndex(dialog->cmbKraj->findText(QString::fromUtf8(country)));
      picked.Code = dialog->txtKodKraju->text().toStdString();
      picked.Proportional = dialog->rgMetodaOpodatkowania[1]->isChecked();
    };
    for (QAction* action : wizard.mnuPozostale->actions())
      if (action->objectName() == "mnuDochodyZagraniczne") action->trigger();
    User = nullptr;
    return picked;
  }

  std::function<void(OXNForm&)> User;
  TPITCreatorForm* FWizard = nullptr;
  TScopedInstall<std::string> FProgram;
  TScopedInstall<OXNForm::TModalHook> FHook;
};

TEST_F(ShippedWizardTest, TheWizardShowsThePageOfEachStepInItsPane) {
  TPITCreatorForm& wizard = Open(KALVOR_PROGRAM_FOLDER "/");
  EXPECT_TRUE(wizard.HtmlView->toPlainText().contains(QString::fromUtf8("wspólnie ze zmarłym małżonkiem")));
  wizard.cmdNext->click();
  EXPECT_TRUE(wizard.HtmlView->toPlainText().contains(QString::fromUtf8("Wybierz podatnika")));
}

TEST_F(ShippedWizardTest, TheForeignIncomeDialogListsTheShippedCountries) {
  TPITCreatorForm& wizard = Open(KALVOR_PROGRAM_FOLDER "/");
  const TPicked picked = PickCountry(wizard, "Niemcy");
  EXPECT_EQ(picked.Countries, 253);
  EXPECT_EQ(picked.Code, "DE");
}

// The treaty method comes from the column "MetodaOpodatkowania" of a definitions database that gives it.
TEST_F(ShippedWizardTest, TheChosenCountrysTreatyMethodIsTakenFromTheDefinitions) {
  const std::filesystem::path program = FDir / "program";
  std::filesystem::create_directories(program / "cdb");
  {
    TSQLiteDatabase db((program / "cdb" / "defs.db").string());
    db.Exec("CREATE TABLE kraje (Nazwa TEXT, Kod TEXT, MetodaOpodatkowania TEXT);"
            "INSERT INTO kraje VALUES ('Niemcy', 'DE', 'p'), ('Francja', 'FR', 'z')");
  }
  TPITCreatorForm& wizard = Open(program.string() + "/");
  const TPicked picked = PickCountry(wizard, "Niemcy");
  EXPECT_EQ(picked.Countries, 2);
  EXPECT_EQ(picked.Code, "DE");
  EXPECT_TRUE(picked.Proportional);
}

}  // namespace
}  // namespace kv::pit
