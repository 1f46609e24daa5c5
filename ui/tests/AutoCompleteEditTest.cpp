// The auto-complete hook on a real QLineEdit, offscreen: completion in place, the candidate list, Ctrl+Delete
// and counting when the edit is left. With KALVOR_UI_SNAPSHOTS set to a folder, the candidate list is also
// saved there as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "controls/AutoCompleteEdit.h"

namespace kv {
namespace {

// One QApplication for the test program (Fusion style, as the program uses).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    QApplication::setStyle("Fusion");
    FApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
[[maybe_unused]] ::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class AutoCompleteEdit : public ::testing::Test {
 protected:
  AutoCompleteEdit() : FFile((std::filesystem::temp_directory_path() / "kv_ui_ac.xml").string()) {
    std::filesystem::remove(FFile);
    FDictionaries = std::make_unique<TAutoComplete>(FFile);
    TVXACDataSet& miasta = *FDictionaries->GetDataSet("Miasta");
    miasta.Add("Wałbrzych", 2, false);
    miasta.Add("Warszawa", 5, false);
    miasta.Add("Wrocław", 1, true);
    FWindow.setWindowTitle("Dane adresowe");
    auto* layout = new QVBoxLayout(&FWindow);
    layout->addWidget(new QLabel("Miejscowość:"));
    FEdit = new QLineEdit;
    layout->addWidget(FEdit);
    FOther = new QLineEdit;
    layout->addWidget(FOther);
    layout->addStretch();
    FWindow.resize(320, 240);
    FWindow.show();
    QApplication::setActiveWindow(&FWindow);
    FEdit->setFocus();
    QApplication::processEvents();
  }
  ~AutoCompleteEdit() override {
    FDictionaries.reset();
    std::filesystem::remove(FFile);
  }

  // Types each character as the keyboard would (with its text, so that non-ASCII letters come through).
  static void TypeInto(QLineEdit* edit, const char* text) {
    for (const QChar c : QString::fromUtf8(text)) {
      const int key = c.toUpper().unicode();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &release);
      QApplication::processEvents();
    }
  }
  void Type(const char* text) { TypeInto(FEdit, text); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(FEdit, key, modifiers);
    QApplication::processEvents();
  }
  TVXACDataSet& Miasta() { return *FDictionaries->GetDataSet("Miasta"); }

  std::string FFile;
  std::unique_ptr<TAutoComplete> FDictionaries;
  QWidget FWindow;
  QLineEdit* FEdit = nullptr;
  QLineEdit* FOther = nullptr;
};

TEST_F(AutoCompleteEdit, TypingCompletesInPlaceWithTheRestSelected) {
  TVXACCustomEditControl hook(FEdit, "Miasta", FDictionaries.get());
  Type("Wa");
  EXPECT_EQ(FEdit->text(), QString::fromUtf8("Warszawa"));
  EXPECT_EQ(FEdit->selectedText(), QString("rszawa"));
  EXPECT_TRUE(FEdit->isModified());
  Type("ł");  // typing on replaces the proposed ending
  EXPECT_EQ(FEdit->text(), QString::fromUtf8("Wałbrzych"));
  EXPECT_EQ(FEdit->selectedText(), QString("brzych"));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(FEdit->text(), QString::fromUtf8("Wał"));
}

TEST_F(AutoCompleteEdit, CtrlDeleteRemovesTheEntryAndLeavingCountsTheText) {
  TVXACCustomEditControl hook(FEdit, "Miasta", FDictionaries.get());
  FEdit->setText("Gdynia");
  Key(Qt::Key_Delete, Qt::ControlModifier);  // not in the dictionary: nothing changes
  EXPECT_EQ(Miasta().Count(), 3);
  EXPECT_EQ(FEdit->text(), QString("Gdynia"));
  FOther->setFocus();  // leaving with a new text longer than three characters counts it
  QApplication::processEvents();
  EXPECT_EQ(Miasta().GetIndex("Gdynia", true), 3);
  FEdit->setFocus();
  QApplication::processEvents();
  FEdit->setText("Wrocław");
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Miasta().GetIndex("Wrocław", true), -1);
  // A hook on a name that is not a dictionary does nothing.
  TVXACCustomEditControl none(FOther, "Planety", FDictionaries.get());
  FOther->clear();
  TypeInto(FOther, "Wa");
  EXPECT_EQ(FOther->text(), QString("Wa"));
}

TEST_F(AutoCompleteEdit, CandidateListOpensUnderTheEditAndTakesTheChosenLine) {
  TVXACCustomEditControl hook(FEdit, "Miasta", FDictionaries.get());
  hook.SetMode(amPopup);
  Type("w");
  QListWidget* list = hook.PopupWindow();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(list->item(0)->text(), QString("Warszawa"));
  const QPoint editBottom = FEdit->mapTo(&FWindow, QPoint(0, FEdit->height()));
  EXPECT_EQ(list->geometry().topLeft(), editBottom + QPoint(0, 2));
  EXPECT_EQ(list->width(), FEdit->width());
  EXPECT_EQ(FEdit->text(), QString("w"));  // the list proposes, the text stays

  if (const char* folder = std::getenv("KALVOR_UI_SNAPSHOTS")) {
    const QImage shot = FWindow.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromUtf8(folder) + "/autocomplete_popup.png"));
  }

  Key(Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);
  Key(Qt::Key_Return);
  EXPECT_EQ(FEdit->text(), QString::fromUtf8("Wałbrzych"));
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Miasta().GetHitCount(Miasta().GetIndex("Wałbrzych", true)), 3);

  FEdit->clear();
  Type("wr");
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->count(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  QApplication::processEvents();
  EXPECT_EQ(FEdit->text(), QString::fromUtf8("Wrocław"));
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(FEdit->hasFocus());
}

TEST_F(AutoCompleteEdit, HookOutlivedByItsEditOrOutlivingIt) {
  auto* edit = new QLineEdit(&FWindow);
  auto hook = std::make_unique<TVXACCustomEditControl>(edit, "Miasta", FDictionaries.get());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "W");
  QApplication::sendEvent(edit, &press);
  hook.reset();  // the queued completion is dropped with the hook
  QApplication::processEvents();
  EXPECT_EQ(edit->text(), QString("W"));
  hook = std::make_unique<TVXACCustomEditControl>(edit, "Miasta", FDictionaries.get());
  delete edit;
  hook.reset();
}

}  // namespace
}  // namespace kv
