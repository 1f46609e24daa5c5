// In-place editing on the screen (offscreen), driven with QTest keys: typing into the test form
// recalculates its totals, an unreadable expression stays red, a bad date is restored with a warning, a date
// is picked from the calendar, the list drops down wide enough, labels are measured and a commit repaints
// its field only, and Tab and Shift+Tab cross pages.
#include "documents/FormView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QPaintEvent>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <filesystem>

#include "definitions/FormDef.h"
#include "documents/tests/DocumentsFixture.h"
#include "filled/FormReportFields.h"
#include "vx/AutoComplete.h"

namespace kv {
namespace {

using testing::AddField;
using testing::MakeForm;

// A view of the form, painted once so that its fields have their pixel rectangles.
struct TScreen {
  TOXNFormView View;
  std::vector<std::string> Warnings;
  explicit TScreen(OXNFormReportData& form) {
    // A fixed size makes the fields' pixel rectangles the same on every run, which the pixel
    // checks below rely on.
    View.resize(800, 600);
    // Warnings are collected here instead of being shown, so a test can count them and compare
    // their text.
    View.ShowWarning = [this](const std::string& text) { Warnings.push_back(text); };
    View.SetReport(&form);
    // Grabbing renders the viewport without showing the view, and that paint is what gives each
    // field its pixel rectangle.
    View.viewport()->grab();
  }
  // The reference points into the form's own field list, so values the view commits can be read
  // through it straight away.
  OXNFormField& Field(OXNFormReportData& form, const char* name) { return *form.Fields().GetField(name); }
  // This must follow BeginEdit, since the keys go to whichever editor is open at that moment.
  void Type(const char* text) {
    QTest::keyClicks(View.OpenEditor(), text);
  }
};

TEST(FormViewEditingTest, TypingIntoTheTestFormRecalculatesItsTotals) {
  OXNFormReportData form(nullptr);
  form.LoadDefinitionFile(std::string(KALVOR_FORMS_DIR) + "/TestForm_1.oxr");
  // The report is created before the view takes it, so every field starts with its blank value.
  form.CreateNewReport();
  TScreen screen(form);
  screen.View.BeginEdit(screen.Field(form, "Przychod"), false);
  screen.Type("1000");
  screen.View.BeginEdit(screen.Field(form, "Koszty"), false);  // commits the revenue first
  screen.Type("300");
  // EndEditing commits the edit still open; after it no editor remains, as the last check shows.
  screen.View.EndEditing();
  EXPECT_DOUBLE_EQ(screen.Field(form, "Przychod").DCurrency, 1000);
  // The income is revenue minus costs: 1000 - 300 = 700.
  EXPECT_DOUBLE_EQ(screen.Field(form, "Dochod").DCurrency, 700);
  EXPECT_DOUBLE_EQ(screen.Field(form, "Podatek").DCurrency, 133);
  EXPECT_EQ(screen.View.OpenEditor(), nullptr);
}

TEST(FormViewEditingTest, AnUnreadableExpressionIsShownRedAndKept) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    // AddField takes the field's left, top, right and bottom in form units, as the stacked fields
    // of the Tab test show by varying the second and fourth values.
    OXNFormField& f = AddField(d.AddPage(), "Kwota", kFieldTypeCurrency, 1000, 1000, 6000, 1600);
    f.Precision = 2;
    // An evaluator field takes an arithmetic expression as its input, not only a plain number.
    f.Evaluator = true;
  });
  form->CreateNewReport();
  TScreen screen(*form);
  OXNFormField& f = screen.Field(*form, "Kwota");
  screen.View.BeginEdit(f, false);
  screen.Type("12+a*3");  // the letter is filtered out
  EXPECT_EQ(static_cast<QLineEdit*>(screen.View.OpenEditor())->text(), "12+*3");
  QTest::keyClick(screen.View.OpenEditor(), Qt::Key_Return);  // commits (no next field)
  screen.View.EndEditing();
  // The text cannot be evaluated, so the field is marked invalid, its number stays 0, and the
  // typed text is kept so the user can correct it.
  EXPECT_FALSE(f.IsValid);
  EXPECT_DOUBLE_EQ(f.DCurrency, 0);
  EXPECT_EQ(f.DString, "12+*3");
  // The grab comes after the commit, so it shows how the invalid field is painted, not the open
  // editor.
  const QImage image = screen.View.viewport()->grab().toImage();
  int red = 0;
  // Counting strongly red pixels across the whole field rectangle, rather than testing one pixel,
  // does not depend on where the glyphs happen to fall.
  for (int y = f.PTop; y < f.PBottom; ++y)
    for (int x = f.PLeft; x < f.PRight; ++x)
      if (qRed(image.pixel(x, y)) > 180 && qGreen(image.pixel(x, y)) < 90) ++red;
  EXPECT_GT(red, 10);
}

TEST(FormViewEditingTest, ABadDateIsRestoredWithAWarning) {
  auto form = MakeForm([](OXNFormDefinition& d) { AddField(d.AddPage(), "Data", kFieldTypeDate, 1000, 1000, 5000, 1600); });
  form->CreateNewReport();
  TScreen screen(*form);
  OXNFormField& f = screen.Field(*form, "Data");
  // A valid date is set first, so there is an earlier value for the view to restore.
  form->Fields().SetEditDate(f, EncodeDate(2024, 3, 15), true);
  screen.View.BeginEdit(f, false);
  // The editor opens holding the current date, so it is cleared to make the typed text replace it
  // rather than append to it.
  static_cast<QLineEdit*>(screen.View.OpenEditor())->clear();
  // February 2024 has 29 days, so day 31 does not exist.
  screen.Type("2024-02-31");
  screen.View.EndEditing();
  EXPECT_EQ(f.DDate, EncodeDate(2024, 3, 15));
  // Exactly one warning is expected for the one rejected commit.
  ASSERT_EQ(screen.Warnings.size(), 1u);
  EXPECT_EQ(screen.Warnings[0], "Wprowadzona data jest nieprawidłowa, proszę wpisać jeszcze raz.");
}

TEST(FormViewEditingTest, ADatePickedFromTheCalendarIsCommittedAsTyped) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    // The format sets both how the picked date is written into the editor and how the typed text
    // is read back.
    AddField(d.AddPage(), "Data", kFieldTypeDate, 1000, 1000, 5000, 1600).DateFormat = "dd-mm-yyyy";
  });
  form->CreateNewReport();
  TScreen screen(*form);
  OXNFormField& f = screen.Field(*form, "Data");
  form->Fields().SetEditDate(f, EncodeDate(2024, 3, 15), true);
  screen.View.BeginEdit(f, false);
  auto* editor = dynamic_cast<TOXNFormDateEdit*>(screen.View.OpenEditor());
  ASSERT_NE(editor, nullptr);
  // Alt+Down is the key that drops the calendar open from the editor.
  QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
  QCalendarWidget* calendar = editor->Calendar();
  ASSERT_NE(calendar, nullptr);
  ASSERT_TRUE(calendar->isVisible());
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 15));  // opens on the field's date
  std::vector<QString> hints;
  // The navigation buttons live in the calendar's popup window, so they are searched from that
  // window and not from the calendar itself.
  for (const QToolButton* button : calendar->window()->findChildren<QToolButton*>())
    if (!button->toolTip().isEmpty()) hints.push_back(button->toolTip());
  for (const char* hint : {"Poprzedni rok", "Poprzedni miesiąc", "Następny miesiąc", "Następny rok"})
    EXPECT_NE(std::find(hints.begin(), hints.end(), QString(hint)), hints.end()) << hint;
  // The day grid inside QCalendarWidget is a QTableView, and keys sent to it move the selected
  // day.
  auto* days = calendar->findChild<QTableView*>();
  ASSERT_NE(days, nullptr);
  // One row down is seven days: 15 March becomes 22 March.
  QTest::keyClick(days, Qt::Key_Down);  // a week on
  QTest::keyClick(days, Qt::Key_Return);
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_EQ(editor->text(), "22-03-2024");  // written in the field's day-month-year form
  screen.View.EndEditing();
  // The commit reads the editor's text back through the same dd-mm-yyyy format.
  EXPECT_EQ(f.DDate, EncodeDate(2024, 3, 22));
  EXPECT_TRUE(f.IsValid);
  EXPECT_TRUE(screen.Warnings.empty());
}

TEST(FormViewEditingTest, TheListDropsDownAsWideAsItsWidestItem) {
  const std::string longItem = "Urząd Skarbowy Warszawa-Śródmieście, ul. Lindleya 14";
  auto form = MakeForm([&](OXNFormDefinition& d) {
    // The field spans 1500 form units across, which is narrower than the long item's text.
    OXNFormField& f = AddField(d.AddPage(), "Urzad", kFieldTypeString, 1000, 1000, 2500, 1600);
    f.PickUp = true;
    f.DropDownList = true;
    // Items are separated by a newline, and each is written as its text, a semicolon and its code.
    f.List = "US;1\n" + longItem + ";2";
    ParseOptionList(f);
  });
  form->CreateNewReport();
  TScreen screen(*form);
  // The view is shown because the popup opened at the end needs a visible parent.
  screen.View.show();
  screen.View.BeginEdit(screen.Field(*form, "Urzad"), false);
  auto* combo = dynamic_cast<TOXNFormComboBox*>(screen.View.OpenEditor());
  ASSERT_NE(combo, nullptr);
  // The width is measured with the combo's own font, the font the list is drawn in.
  const int widest = QFontMetrics(combo->font()).horizontalAdvance(QString::fromStdString(longItem));
  EXPECT_GE(combo->DroppedWidth(), widest);
  EXPECT_LT(combo->width(), widest);  // the field is narrower than the item
  combo->showPopup();
  // The popup's window is checked, because the width applies to the dropped list and not to the
  // combo.
  EXPECT_GE(combo->view()->window()->width(), combo->DroppedWidth());
  combo->hidePopup();
}

// A field with its label above, a field with its label to the left, a slave of the first, and a field
// far off, on the first page; a field on the second.
struct TLabelledForm {
  // Each fixture builds its own form, so a test that changes fields does not affect another test.
  std::unique_ptr<OXNFormReportData> Form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& page = d.AddPage();
    OXNFormField& top = AddField(page, "Nip", kFieldTypeString, 3000, 3000, 9000, 3600);
    top.LabelPosition = TFormsLabelPosition::lpTopLeft;
    top.LabelText = "1. Identyfikator";
    top.MaxLength = 3;
    // The count matches the single field below whose MasterField names this one.
    top.SlaveFieldsCount = 1;
    OXNFormField& left = AddField(page, "Kwota", kFieldTypeString, 8000, 6000, 14000, 6600);
    left.LabelPosition = TFormsLabelPosition::lpLeftTop;
    left.LabelText = "12.";
    AddField(page, "NipDalej", kFieldTypeString, 9500, 3000, 14000, 3600).MasterField = "Nip";
    // This field is far below the others, so a repaint region limited to the edited field's area
    // should not reach it.
    AddField(page, "Daleko", kFieldTypeString, 3000, 20000, 9000, 20600);
    // A second page holds a field that is never on screen while page 0 is shown.
    AddField(d.AddPage(), "Druga", kFieldTypeString, 3000, 3000, 9000, 3600);
  });
};

TEST(FormViewEditingTest, LabelsAreMeasuredBesideTheirFieldsAndRepaintedWithThem) {
  TLabelledForm labelled;
  OXNFormReportData& form = *labelled.Form;
  form.CreateNewReport();
  TScreen screen(form);
  const OXNFormField& top = screen.Field(form, "Nip");
  const OXNFormField& left = screen.Field(form, "Kwota");
  // Above the field, as wide as it; left of the field, beginning 2 pixels below its top.
  EXPECT_EQ(top.PLabelBottom, top.PTop - 1);
  // The label above is more than 5 pixels tall.
  EXPECT_LT(top.PLabelTop, top.PTop - 5);
  EXPECT_EQ(top.PLabelLeft, top.PLeft);
  EXPECT_EQ(top.PLabelRight, top.PRight);
  EXPECT_EQ(left.PLabelRight, left.PLeft - 1);
  EXPECT_EQ(left.PLabelTop, left.PTop + 2);
  EXPECT_LT(left.PLabelLeft, left.PLeft - 10);
  EXPECT_GT(left.PLabelBottom, left.PTop + 5);

  const OXNFormField& slave = screen.Field(form, "NipDalej");
  const OXNFormField& far = screen.Field(form, "Daleko");
  // FieldRegion is the area repainted for a field: its box, its label and the boxes of its slaves.
  const QRegion region = screen.View.FieldRegion(top);
  // The region starts one pixel above and to the left of the field, so it also covers the field's
  // border.
  EXPECT_TRUE(region.contains(QRect(QPoint(top.PLeft - 1, top.PTop - 1), QPoint(top.PRight, top.PBottom))));
  // The region reaches 50 pixels left of and 100 pixels above the label's measured rectangle.
  EXPECT_TRUE(region.contains(QRect(QPoint(top.PLabelLeft - 50, top.PLabelTop - 100), QPoint(top.PLabelRight, top.PLabelBottom))));
  EXPECT_TRUE(region.contains(QRect(QPoint(slave.PLeft - 1, slave.PTop - 1), QPoint(slave.PRight, slave.PBottom))));
  EXPECT_FALSE(region.intersects(QRect(QPoint(far.PLeft, far.PTop), QPoint(far.PRight, far.PBottom))));
  EXPECT_TRUE(screen.View.FieldRegion(screen.Field(form, "Druga")).isEmpty());  // not on the shown page
}

// Records the regions the viewport is asked to paint.
struct TPaintLog : QObject {
  // The union of every paint region seen while the filter is installed.
  QRegion Painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(event)->region();
    // Returning false lets the viewport still handle the paint, so the view behaves as it normally
    // would.
    return false;
  }
};

TEST(FormViewEditingTest, ACommittedEditRepaintsItsFieldAndNotThePage) {
  TLabelledForm labelled;
  OXNFormReportData& form = *labelled.Form;
  form.CreateNewReport();
  TScreen screen(form);
  // Showing the view and processing events makes the first full-page paint happen before the log
  // is installed, so that paint is not recorded.
  screen.View.show();
  QApplication::processEvents();
  const OXNFormField& field = screen.Field(form, "Kwota");
  screen.View.BeginEdit(screen.Field(form, "Kwota"), false);
  QApplication::processEvents();
  screen.Type("250");
  TPaintLog log;
  // The filter is installed only after typing, so only the paints the commit causes are logged.
  screen.View.viewport()->installEventFilter(&log);
  screen.View.EndEditing();
  QApplication::processEvents();
  screen.View.viewport()->removeEventFilter(&log);
  EXPECT_EQ(field.DString, "250");
  // The field's centre point stands for the field being repainted.
  EXPECT_TRUE(log.Painted.contains(QPoint((field.PLeft + field.PRight) / 2, (field.PTop + field.PBottom) / 2)));
  const OXNFormField& far = screen.Field(form, "Daleko");
  EXPECT_FALSE(log.Painted.intersects(QRect(QPoint(far.PLeft, far.PTop), QPoint(far.PRight, far.PBottom))));
}

TEST(FormViewEditingTest, TabAndShiftTabCrossPages) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    // Two pages, each with two stacked tab-stop fields, named by page and index such as P1F0.
    for (int p = 0; p < 2; ++p) {
      OXNFormDef& page = d.AddPage();
      for (int i = 0; i < 2; ++i)
        AddField(page, "P" + std::to_string(p) + "F" + std::to_string(i), kFieldTypeString, 1000, 1000 + i * 1000, 6000,
                 1600 + i * 1000)
            .TabStop = true;
    }
  });
  form->CreateNewReport();
  TScreen screen(*form);
  // Editing starts on the last field of page 0, so Tab has to cross to the next page.
  screen.View.BeginEdit(screen.Field(*form, "P0F1"), false);
  screen.Type("Kowalski");
  // Tab commits the text, then moves to the first field of page 1 and switches the page.
  QTest::keyClick(screen.View.OpenEditor(), Qt::Key_Tab);
  EXPECT_EQ(screen.Field(*form, "P0F1").DString, "Kowalski");
  EXPECT_EQ(screen.View.Core().CurrentPage(), 1);
  ASSERT_NE(screen.View.EditingField(), nullptr);
  EXPECT_EQ(screen.View.EditingField()->Name, "P1F0");
  // Shift+Tab arrives as Key_Backtab and goes back to the last field of page 0.
  QTest::keyClick(screen.View.OpenEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(screen.View.Core().CurrentPage(), 0);
  EXPECT_EQ(screen.View.EditingField()->Name, "P0F1");
}


TEST(FormViewEditingTest, AClickedBoxOpensToggledAndUnchecksTheOthersOfItsGroup) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& page = d.AddPage();
    for (int i = 0; i < 2; ++i) {
      OXNFormField& box = AddField(page, "Wariant" + std::to_string(i + 1), kFieldTypeBoolean, 1000 + i * 1000, 1000,
                                   1400 + i * 1000, 1400);
      // The same CheckGroupID makes the two boxes exclude each other.
      box.CheckGroupID = 1;
    }
    OXNFormField& cross = AddField(page, "Skreslenie", kFieldTypeBoolean, 5000, 1000, 5400, 1400);
    cross.CrossOut = true;
  });
  form->CreateNewReport();
  TScreen screen(*form);
  OXNFormField& first = screen.Field(*form, "Wariant1");
  OXNFormField& second = screen.Field(*form, "Wariant2");
  // The true argument marks an edit opened by a click, which toggles the box at once.
  screen.View.BeginEdit(first, true);  // as a click opens it
  EXPECT_TRUE(first.DBoolean);  // written at once
  EXPECT_TRUE(static_cast<QCheckBox*>(screen.View.OpenEditor())->isChecked());
  screen.View.BeginEdit(second, true);
  EXPECT_TRUE(second.DBoolean);
  EXPECT_FALSE(first.DBoolean);  // one box of the group at a time
  // A crossing-out box toggles without an editor.
  OXNFormField& cross = screen.Field(*form, "Skreslenie");
  // The crossing-out box stays outside the group, so toggling it leaves the group's boxes as they
  // are.
  screen.View.BeginEdit(cross, true);
  EXPECT_TRUE(cross.DBoolean);
  EXPECT_EQ(screen.View.OpenEditor(), nullptr);
  EXPECT_EQ(screen.View.EditingField(), nullptr);
}

TEST(FormViewEditingTest, AFieldNamedByTheWindowIsShownOnItsPageWithItsEditorOpen) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    // The first page stays empty, so the field is on page 1 and the view has to switch to it.
    d.AddPage();
    AddField(d.AddPage(), "Nazwisko", kFieldTypeString, 1000, 1000, 6000, 1600);
  });
  form->CreateNewReport();
  TScreen screen(*form);
  int validations = 0;
  screen.View.OnValidate = [&] { ++validations; };
  // With continuous validation, each commit calls OnValidate once; the one commit here gives a
  // count of 1.
  screen.View.ContinuousValidate = true;
  // The field is found by name; its page is shown and its editor is opened, with no BeginEdit
  // call.
  screen.View.SetFocusedField("Nazwisko");
  EXPECT_EQ(screen.View.Core().CurrentPage(), 1);
  ASSERT_NE(screen.View.EditingField(), nullptr);
  screen.Type("Nowak");
  screen.View.EndEditing();
  EXPECT_EQ(screen.Field(*form, "Nazwisko").DString, "Nowak");
  EXPECT_EQ(validations, 1);
}

TEST(FormViewEditingTest, F4OpensTheLookUpWindowOfAFieldWithAButton) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormField& f = AddField(d.AddPage(), "Kontrahent", kFieldTypeString, 1000, 1000, 8000, 1600);
    f.HasButton = true;
    // This class name is what the view passes to OpenLookupWindow.
    f.LookupFormClass = "TKontrahenciLookUp";
  });
  form->CreateNewReport();
  TScreen screen(*form);
  std::vector<std::string> asked;
  screen.View.OpenLookupWindow = [&](const std::string& className, OXNFormField&) -> TNode* {
    asked.push_back(className);
    return nullptr;  // the user cancelled
  };
  screen.View.BeginEdit(screen.Field(*form, "Kontrahent"), false);
  // A field with a button gets an edit that has a button instead of a plain line edit.
  ASSERT_NE(dynamic_cast<TOXNFormEditBtn*>(screen.View.OpenEditor()), nullptr);
  // The ellipsis is a QAction named EllipsisButton on the editor.
  const auto* ellipsis = screen.View.OpenEditor()->findChild<QAction*>(QStringLiteral("EllipsisButton"));
  ASSERT_NE(ellipsis, nullptr);
  EXPECT_FALSE(ellipsis->icon().isNull()) << "the button shows its ellipsis";
  // F4 asks for the lookup window just as the button does.
  QTest::keyClick(screen.View.OpenEditor(), Qt::Key_F4);
  EXPECT_EQ(asked, std::vector<std::string>{"TKontrahenciLookUp"});
  EXPECT_NE(screen.View.OpenEditor(), nullptr);  // the editor stays open
}

TEST(FormViewEditingTest, ATextFieldWithADictionaryCompletesWhatIsTyped) {
  // The dictionary file is removed before the test, so one left by an earlier run cannot change
  // what is completed.
  const std::string file = (std::filesystem::temp_directory_path() / "kv_documents_ac.xml").string();
  std::filesystem::remove(file);
  {
    // The inner block ends the dictionaries and their installation before the file is removed
    // after it.
    TAutoComplete dictionaries(file);
    const auto install = InstallAutoComplete(&dictionaries);
    dictionaries.GetDataSet("Miasta")->Add("Warszawa", 5, true);
    auto form = MakeForm([](OXNFormDefinition& d) {
      AddField(d.AddPage(), "Miejscowosc", kFieldTypeString, 1000, 1000, 8000, 1600).ACSet = "Miasta";
    });
    form->CreateNewReport();
    TScreen screen(*form);
    screen.View.show();
    // The view is made the active window so the editor can take keyboard focus, which the
    // completion is driven through.
    QApplication::setActiveWindow(&screen.View);
    screen.View.BeginEdit(screen.Field(*form, "Miejscowosc"), false);
    QApplication::processEvents();
    for (const QChar c : QString("Wa")) {
      // For a letter the Qt key code is the uppercase character, while the event's text carries
      // the letter exactly as typed.
      QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(screen.View.OpenEditor(), &press);
      QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(screen.View.OpenEditor(), &release);
      // Events are processed after each key so the completion can act on that key before the next
      // one.
      QApplication::processEvents();
    }
    // The two typed letters match the start of the one dictionary entry, which completes them.
    EXPECT_EQ(static_cast<QLineEdit*>(screen.View.OpenEditor())->text(), "Warszawa");
    screen.View.EndEditing();
    EXPECT_EQ(screen.Field(*form, "Miejscowosc").DString, "Warszawa");
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kv
