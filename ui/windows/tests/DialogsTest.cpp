// The small dialogs offscreen with a scripted user: the "Nowy dokument" window over the demonstration
// catalogue (what is shown, each way of choosing, cancelling and the database closing), the dictionaries
// editor's edits reaching the saved file, the storage-path dialog's buttons and the about box's link.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

#include "catalogue/FormReports.h"
#include "definitions/FormReportInfo.h"
#include "demo/DemoDialogs.h"
#include "ui/tests/UIFixture.h"
#include "vx/AutoComplete.h"
#include "windows/AboutBoxFrm.h"
#include "windows/DictionariesEditFrm.h"
#include "windows/ListWindows.h"
#include "windows/LocalStoragePathFrm.h"
#include "windows/NewFormFrm.h"

namespace kv {
namespace {

using test::UIFixture;

// Each test installs the demonstration catalogue as the form reports. TearDown undoes the install
// before freeing the catalogue, so the installed pointer never outlives what it points to.
class DialogsTest : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    FCatalogue = MakeDemoFormCatalogue();
    FCatalogueInstall = InstallFormReports(FCatalogue.get());
  }
  void TearDown() override {
    FCatalogueInstall.Reset();
    FCatalogue.reset();
    UIFixture::TearDown();
  }
  // Runs the window with the script in place of the user; the ReportID chosen.
  std::string Choose(const std::function<void(TNewFormForm&)>& script, const std::string& root = "ROOT",
                     QWidget* owner = nullptr) {
    auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
      auto* window = dynamic_cast<TNewFormForm*>(&form);
      ASSERT_NE(window, nullptr);
      script(*window);
    });
    // The documents' node set is held for the length of the call, because ChooseNewForm takes it
    // by reference.
    std::unique_ptr<TNodeSet> set = Documents();
    return TNewFormForm::ChooseNewForm(*FTree, *set, root, owner);
  }
  // Column 1 of each top-level row holds the form's symbol, and the rows come in the order the
  // list shows them.
  static std::vector<std::string> Symbols(TNewFormForm& w) {
    std::vector<std::string> symbols;
    for (int i = 0; i < w.lvForms->topLevelItemCount(); ++i) symbols.push_back(w.lvForms->topLevelItem(i)->text(1).toStdString());
    return symbols;
  }
  std::unique_ptr<OXNFormReports> FCatalogue;
  TScopedInstall<OXNFormReports*> FCatalogueInstall;
};

TEST_F(DialogsTest, TheNewDocumentWindowShowsTheCurrentDefinitionsSortedWithOnlyItsTwoButtons) {
  bool ran = false;
  EXPECT_EQ(Choose([&](TNewFormForm& w) {
              ran = true;
              EXPECT_EQ(w.windowTitle().toStdString(), "Nowy dokument");
              EXPECT_GE(w.width(), TNewFormForm::kMinWidth);
              EXPECT_FALSE(w.tvCategories->isVisible());
              EXPECT_FALSE(w.pnlTop->isVisible());
              EXPECT_TRUE(w.lvForms->isVisible());
              // With the root "ROOT", the window starts on the category "ROOTCUR", whose rows are
              // the current definitions checked next.
              EXPECT_EQ(w.SelectedCategory(), "ROOTCUR");
              EXPECT_EQ(w.lvForms->headerItem()->text(0).toStdString(), "Opis");
              EXPECT_EQ(w.lvForms->headerItem()->text(1).toStdString(), "Symbol");
              // Current definitions only, by description in Polish order ("Ł" after "I", before "W").
              EXPECT_EQ(Symbols(w), (std::vector<std::string>{"PIT-4R", "JPK_V7M", "PIT-11", "PIT/ZG", "VAT-UE",
                                                               "ŁPO-1", "VAT-ZZ", "PIT-37", "VAT-R"}));
              // "Wybierz" is disabled until a row is current. Calling Choose() directly with no
              // row also leaves the window open.
              EXPECT_FALSE(w.btnOK->isEnabled());
              w.Choose();  // "Wybierz" without a row does nothing
              EXPECT_TRUE(w.isVisible());
              // The search text refills the list.
              w.editSearch->setText(QStringLiteral("zaliczk"));
              // Only the two PIT forms' descriptions contain "zaliczk", so the list narrows to
              // those two and keeps its order.
              EXPECT_EQ(Symbols(w), (std::vector<std::string>{"PIT-4R", "PIT-11"}));
              w.btnCancel->click();
            }),
            "");
  // `ran` proves the hook ran. Without it, a window that was never shown would also return an
  // empty string, and this test would pass.
  EXPECT_TRUE(ran);
}

TEST_F(DialogsTest, TheNewDocumentWindowAnswersTheChosenDefinitionAndNoneOtherwise) {
  struct TCase {
    const char* Name;
    std::function<void(TNewFormForm&)> Script;
    std::string Expected;
  };
  // In the sorted list, row 0 is PIT-4R and row 2 is PIT-11. The answer is the symbol followed by
  // the definition's number in parentheses, so row 2 gives "PIT-11(29)".
  const TCase cases[] = {
      {"Wybierz on a row",
       [](TNewFormForm& w) {
         w.lvForms->setCurrentItem(w.lvForms->topLevelItem(2));
         EXPECT_TRUE(w.btnOK->isEnabled());
         w.btnOK->click();
       },
       "PIT-11(29)"},
      {"Enter on a row",
       [](TNewFormForm& w) {
         w.lvForms->setCurrentItem(w.lvForms->topLevelItem(0));
         QTest::keyClick(w.lvForms, Qt::Key_Return);
       },
       "PIT-4R(12)"},
      {"Anuluj after selecting",
       [](TNewFormForm& w) {
         w.lvForms->setCurrentItem(w.lvForms->topLevelItem(0));
         w.btnCancel->click();
       },
       ""},
      {"the database closes",
       [](TNewFormForm& w) {
         w.lvForms->setCurrentItem(w.lvForms->topLevelItem(0));
         // Closing the database hides the window and answers empty, even with a row selected.
         w.DatabaseClosed(false);
         EXPECT_FALSE(w.isVisible());
       },
       ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Choose(c.Script), c.Expected) << c.Name;

  // A root category the catalogue does not know: an empty list, nothing chosen.
  EXPECT_EQ(Choose([](TNewFormForm& w) {
              EXPECT_EQ(w.lvForms->topLevelItemCount(), 0);
              w.Choose();
              w.btnCancel->click();
            },
                   "NIEZNANA"),
            "");
  // Without a catalogue there is no window.
  FCatalogueInstall.Reset();
  EXPECT_EQ(Choose([](TNewFormForm&) { ADD_FAILURE() << "no window expected"; }), "");
}

// The program's list windows answer "Nowy dokument" with the window's choice.
TEST_F(DialogsTest, TheListWindowsAnswerTheNewDocumentWithTheWindowsChoice) {
  int shown = 0;
  auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
    auto* window = dynamic_cast<TNewFormForm*>(&form);
    ASSERT_NE(window, nullptr);
    ++shown;
    window->lvForms->setCurrentItem(window->lvForms->topLevelItem(2));
    window->btnOK->click();
  });
  // This goes through TListWindows::CreateNewForm, not ChooseNewForm, and shown == 1 checks the
  // window opened exactly once.
  std::unique_ptr<TNodeSet> set = Documents();
  TListWindows windows;
  EXPECT_EQ(windows.CreateNewForm(*FTree, *set, "ROOT"), "PIT-11(29)");
  EXPECT_EQ(shown, 1);
}

// A widget that also implements INewFormCategorySource. When passed as the owner, it decides which
// category the window opens on.
struct TCategoryOwner : QWidget, INewFormCategorySource {
  std::string NewFormCategory() const override { return "VAT"; }
};

TEST_F(DialogsTest, AnOwnerThatKnowsItsCategoryHasItSelectedFirst) {
  TCategoryOwner owner;
  EXPECT_EQ(Choose([](TNewFormForm& w) {
              EXPECT_EQ(w.SelectedCategory(), "VAT");
              // Only the VAT category's definitions are listed, still in description order. Row 1
              // is VAT-UE, answered as "VAT-UE(5)".
              EXPECT_EQ(Symbols(w), (std::vector<std::string>{"JPK_V7M", "VAT-UE", "ŁPO-1", "VAT-ZZ", "VAT-R"}));
              w.lvForms->setCurrentItem(w.lvForms->topLevelItem(1));
              w.btnOK->click();
            },
                   "ROOT", &owner),
            "VAT-UE(5)");
}

TEST_F(DialogsTest, TheDictionariesEditorsEditsAndDeletionsAreSaved) {
  const std::string file = (FDir / "ac.xml").string();
  {
    // Three entries go into "Ulice", with counts 2, 1 and 1. The editor then shows column 0 as the
    // count and column 1 as the text.
    TAutoComplete ac(file);
    ac.GetDataSet("Ulice")->Add("Długa", 2, false);
    ac.GetDataSet("Ulice")->Add("Krótka", 1, false);
    ac.GetDataSet("Ulice")->Add("Polna", 1, false);
    TDictionariesEditForm form(ac);
    EXPECT_EQ(form.windowTitle().toStdString(), "Edytor słowników");
    EXPECT_EQ(form.cmbDictionary->count(), TDictionariesEditCore::kDictionaryCount);
    // The first dictionary, "Nazwiska", has no entries but still shows one empty row.
    EXPECT_EQ(form.Grid->rowCount(), 1);  // "Nazwiska" is empty: one empty row
    // Index 3 selects "Ulice", whose three entries fill three rows. Row 1 is "Krótka", which is
    // renamed in the grid.
    form.cmbDictionary->setCurrentIndex(3);
    ASSERT_EQ(form.Grid->rowCount(), 3);
    EXPECT_EQ(form.Grid->item(1, 1)->text().toStdString(), "Krótka");
    form.Grid->item(1, 1)->setText(QStringLiteral("Szeroka"));
    form.show();
    form.Grid->setCurrentCell(0, 1);
    // Ctrl+Delete removes the current row 0, "Długa". The renamed row moves up to 0 with its count
    // of 1.
    QTest::keyClick(form.Grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(form.Grid->rowCount(), 2);
    EXPECT_EQ(form.Grid->item(0, 1)->text().toStdString(), "Szeroka");
    EXPECT_EQ(form.Grid->item(0, 0)->text().toStdString(), "1");
  }  // the owner saves its file
  // The file is read back fresh. It holds the rename and lacks the deleted entry, which shows the
  // editor's changes reached the data set that the destroyed owner saved.
  TAutoComplete again(file);
  TVXACDataSet* ulice = again.GetDataSet("Ulice");
  ASSERT_EQ(ulice->Count(), 2);
  EXPECT_EQ(ulice->GetString(0), "Szeroka");
  EXPECT_EQ(ulice->GetString(1), "Polna");
}

// Records each box's caption and answers from the queue in order. Once the queue is empty, it
// answers OK.
struct TScriptedBoxes : IStoragePathPrompt {
  std::deque<TStoragePathAnswer> Answers;
  std::vector<std::string> Shown;
  TStoragePathAnswer Show(const TStoragePathBox& box) override {
    Shown.push_back(box.Caption);
    if (Answers.empty()) return TStoragePathAnswer::OK;
    const TStoragePathAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

TEST_F(DialogsTest, TheStoragePathDialogShowsTheValuesAndItsButtonsFollowTheAnswers) {
  TScriptedBoxes boxes;
  TLocalStoragePathForm form(nullptr, &boxes);
  form.Core().LocalStoragePath = FDir.string();
  form.Core().UseCustomStoragePath = true;
  // With CriticalToContinue set, Esc does not just close the dialog. It first asks whether to
  // leave the program.
  form.Core().CriticalToContinue = true;
  form.show();
  EXPECT_EQ(form.txtPath->text().toStdString(), FDir.string());
  EXPECT_TRUE(form.chkUseCustomStoragePath->isChecked());
  QTest::mouseClick(form.lblUseCustomStoragePath, Qt::LeftButton);  // the caption toggles the check box
  EXPECT_FALSE(form.chkUseCustomStoragePath->isChecked());
  QTest::mouseClick(form.lblUseCustomStoragePath, Qt::LeftButton);
  EXPECT_TRUE(form.chkUseCustomStoragePath->isChecked());
  // Esc asks whether to leave the program: No keeps the dialog open.
  boxes.Answers = {TStoragePathAnswer::No};
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(boxes.Shown, std::vector<std::string>{"Nie wybrano ścieżki"});
  // A missing folder declined: still open.
  form.txtPath->setText(QString::fromStdString((FDir / "nowy").string()));
  // The path names a folder that does not exist. The dialog asks before creating it, and No leaves
  // both the folder and the dialog as they were.
  boxes.Answers = {TStoragePathAnswer::No};
  form.btnOK->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(std::filesystem::exists(FDir / "nowy"));
  // Agreed: created, the dialog closes with the change.
  boxes.Answers = {TStoragePathAnswer::Yes};
  form.btnOK->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::is_directory(FDir / "nowy"));
  EXPECT_TRUE(form.Core().Changed);
  EXPECT_EQ(form.Core().LocalStoragePath, (FDir / "nowy").string());
}

// OpenUrl is replaced, so clicks are recorded instead of opening a browser. The picture click and
// the label's link each open kWebSite once.
TEST_F(DialogsTest, TheAboutBoxsPictureAndLinkOpenTheMakersSite) {
  TKVXPAboutBox box;
  std::vector<std::string> opened;
  box.OpenUrl = [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
  EXPECT_EQ(box.windowTitle().toStdString(), "O Kalvor");
  EXPECT_TRUE(box.lblVersion->text().startsWith(QStringLiteral("Wersja ")));
  box.show();
  QTest::mouseClick(box.Image1, Qt::LeftButton);
  Q_EMIT box.HTMLabel->linkActivated(QString::fromUtf8(TKVXPAboutBox::kWebSite));
  EXPECT_EQ(opened, (std::vector<std::string>{TKVXPAboutBox::kWebSite, TKVXPAboutBox::kWebSite}));
}

}  // namespace
}  // namespace kv
