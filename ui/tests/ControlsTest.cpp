// The data-aware controls over the demonstration database, one table of cases per family: typing writes
// once and fires one change, a move of the current node reloads, no current node, a node locked
// elsewhere, and the number, choice and date rules; the exception barrier; escaped labels.
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

#include "controls/OXNChoice.h"
#include "controls/OXNDate.h"
#include "controls/OXNEdit.h"
#include "controls/OXNLists.h"
#include "controls/OXNRichEdit.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"
#include "nodesets/NodeSetFilters.h"
#include "ui/tests/UIFixture.h"

namespace kv {
namespace {

using test::UIFixture;

// Each test starts on document 200 with a 300 by 200 host window; every bound control gets FHost
// as its parent, so the controls are deleted together with it.
class ControlsTest : public UIFixture {
 protected:
  // The base SetUp runs first because Documents() and DemoID come from it; moving to DemoID(200)
  // makes Node(0) the current node that most expectations read.
  void SetUp() override {
    UIFixture::SetUp();
    FDocs = Documents();
    FDocs->Move(DemoID(200));
    FHost.resize(300, 200);
  }
  // The document set is released before the base fixture tears down, which is the reverse of the
  // order in SetUp.
  void TearDown() override {
    FDocs.reset();
    UIFixture::TearDown();
  }
  // Adds the control to the window and binds it to the documents.
  template <class T>
  T* Bind(T* control, const std::string& prop) {
    // The node set is attached last, after the parent and the property name are in place; every
    // binding in these tests uses that order.
    control->setParent(&FHost);
    control->SetOXNPropName(prop);
    control->SetNodeSet(FDocs.get());
    return control;
  }
  // Index i maps to DemoID(200 + i), so Node(0) is document 200 and Node(3) is document 203,
  // matching the Move calls.
  TNode* Node(int i) { return FDocs->Get(DemoID(200 + i)); }
  // No document stays visible: the set has no current node.
  void HideAll() { FDocs->Filters().SetContentFilter("Nazwa = 'brak'"); }

  QWidget FHost;
  std::unique_ptr<TNodeSet> FDocs;
};

// ---- the text family ------------------------------------------------------------------------------------

// One member of a family: made, bound, shown as text, typed into by the user.
struct TTextCase {
  const char* Name;
  const char* Prop;
  // Make creates a fresh control of the case's type on the host, so each row of the table tests
  // its own widget.
  std::function<QWidget*(QWidget* host)> Make;
  std::function<std::string(QWidget*)> Shown;
  // UserTypes stands for the user's input: setText for line edits, setPlainText for the memo, and
  // the inner text edit for the spin box.
  std::function<void(QWidget*, const std::string&)> UserTypes;
  std::string Typed;      // what the user types
  std::string Stored;     // the property as text afterwards (four decimals)
  std::string Other;      // what it shows for document 1 after the move
  std::string NoNode;     // what it shows when the set has no current node
};

// Returns a factory that creates a T as a child of the given host; the table's rows differ only in
// T.
template <class T>
std::function<QWidget*(QWidget*)> Maker() {
  return [](QWidget* host) { return new T(host); };
}

// Both helpers cast to QLineEdit, so they fit only rows whose control derives from it; the memo
// and spin rows supply their own lambdas.
std::string LineText(QWidget* w) { return static_cast<QLineEdit*>(w)->text().toStdString(); }
void LineType(QWidget* w, const std::string& text) { static_cast<QLineEdit*>(w)->setText(QString::fromStdString(text)); }

TEST_F(ControlsTest, TextAndNumberControlsWriteOnceReloadOnMoveAndEmptyWithoutANode) {
  // Worked rows: the currency row reads "12,34567" back as "12,35", the numeric row pads "2,5" to
  // "2,5000", and the memo stores its line break "a\nb" as "a\r\nb".
  const TTextCase cases[] = {
      {"edit", "Nazwa", Maker<TOXNEdit>(), LineText, LineType, "Rachunek", "Rachunek", "FV 2/2026", ""},
      {"jvedit", "Nazwa", Maker<TOXNJvEdit>(), LineText, LineType, "R2", "R2", "FV 2/2026", ""},
      {"mask", "Nazwa", Maker<TOXNMaskEdit>(), LineText, LineType, "AB-12", "AB-12", "FV 2/2026", ""},
      {"currency", "Kwota", Maker<TOXNCurrencyEdit>(), LineText, LineType, "12,34567", "12,35", "124,46", "0,00"},
      {"numeric", "Wartosc", Maker<TOXNNumericEdit>(), LineText, LineType, "2,5", "2,5000", "25", "0"},
      {"integer", "Liczba", Maker<TOXNIntegerEdit>(), LineText, LineType, "-17", "-17", "4", "4"},
      {"calc", "Wartosc", Maker<TOXNCalcEdit>(), LineText, LineType, "7,25", "7,2500", "25", "0"},
      {"memo", "Uwagi", Maker<TOXNMemo>(),
       [](QWidget* w) { return static_cast<TOXNMemo*>(w)->toPlainText().toStdString(); },
       [](QWidget* w, const std::string& t) { static_cast<TOXNMemo*>(w)->setPlainText(QString::fromStdString(t)); },
       "a\nb", "a\r\nb", "Płatne przelewem.\nTermin 14 dni.", ""},
      {"spin", "Liczba", Maker<TOXNSpinEdit>(),
       [](QWidget* w) { return std::to_string(static_cast<TOXNSpinEdit*>(w)->value()); },
       [](QWidget* w, const std::string& t) {
         // The spin row types into the spin box's text edit rather than calling setValue, so it
         // goes through the same text path a user would.
         auto* spin = static_cast<TOXNSpinEdit*>(w);
         spin->TextEdit()->setText(QString::fromStdString(t));
       },
       "42", "42", "4", "4"},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // CancelUpdates(true) drops whatever the previous row wrote, so each row starts from the
    // demonstration data on document 200.
    FDocs->CancelUpdates(true);
    FDocs->Move(DemoID(200));
    QWidget* w = c.Make(&FHost);
    // The property is set on the control's field link directly, not through SetOXNPropName, before
    // the node set is attached.
    auto* control = DataControlOf(w);
    auto* field = static_cast<OXNFieldDataLink*>(&control->DataLinkBase());
    field->SetPropName(c.Prop);
    // A second control on the same property follows the first one's writes.
    TOXNLabel watcher(&FHost);
    watcher.SetOXNPropName(c.Prop);
    watcher.SetNodeSet(FDocs.get());
    control->SetNodeSet(FDocs.get());
    int changes = 0;
    // Only the TOXNEdit family has its OnDataChange counted; other rows skip the single-change
    // check further down.
    if (auto* edit = dynamic_cast<TOXNEdit*>(w)) edit->OnDataChange = [&changes](QWidget*) { ++changes; };
    EXPECT_FALSE(Node(0)->Editing());  // loading wrote nothing
    c.UserTypes(w, c.Typed);
    // The stored property is read back with four decimals and compared with the row's Stored text.
    EXPECT_EQ(Node(0)->GetAsAnsiString(c.Prop, 4), c.Stored);
    EXPECT_TRUE(FDocs->IsLocked(DemoID(200)));
    if (dynamic_cast<TOXNEdit*>(w) != nullptr) {
      EXPECT_EQ(changes, 1);
    }
    // The watcher shows the value with two decimals and HTML-escaped, because labels show data as
    // text.
    EXPECT_EQ(watcher.Text(), UIBridge::HtmlEscape(Node(0)->GetAsAnsiString(c.Prop, 2)));
    EXPECT_EQ(c.Shown(w), c.Typed);  // not reloaded by its own write
    // Moving to document 201 reloads the control, which must now show that document's value
    // (Other).
    FDocs->Move(DemoID(201));
    EXPECT_EQ(c.Shown(w), c.Other);
    // HideAll filters out every document, which leaves the set with no current node, so the
    // control must show the row's NoNode text.
    HideAll();
    EXPECT_EQ(FDocs->CurrentNode(), nullptr);
    EXPECT_EQ(c.Shown(w), c.NoNode);
    // The filter is cleared before the next row so that document 200 is visible again.
    FDocs->Filters().ResetContentFilter();
    delete w;
  }
  // gtest builds the streamed message only when the expectation fails, so Errors.front() is
  // reached only when Errors is not empty.
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// With no current node, the link's BeginEdit error is recorded in Errors instead of ending the
// program; the check box's click adds a second one.
TEST_F(ControlsTest, TypingWithoutACurrentNodeShowsTheLinksErrorAndTheProgramGoesOn) {
  auto* edit = Bind(new TOXNEdit, "Nazwa");
  HideAll();
  edit->setText("bez węzła");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "OXNFieldDataLink.BeginEdit: node = nil");
  FDocs->Filters().ResetContentFilter();
  auto* check = Bind(new TOXNCheckBox("x"), "Zaplacony");
  const Qt::CheckState before = check->checkState();
  HideAll();
  // Losing the current node leaves the check box's state as it was before.
  EXPECT_EQ(check->checkState(), before);
  check->click();
  EXPECT_EQ(Errors.size(), 2u);
}

// Document 201 is locked by another user, so every control turns read-only (the check box is
// disabled instead); document 202 is free and editable again.
TEST_F(ControlsTest, ANodeLockedElsewhereMakesTheControlsReadOnlyAndTheNextNodeEditableAgain) {
  auto* edit = Bind(new TOXNEdit, "Nazwa");
  auto* check = Bind(new TOXNCheckBox("x"), "Zaplacony");
  auto* combo = Bind(new TOXNComboBox, "Rodzaj");
  auto* date = Bind(new TOXNDateEdit, "Data");
  RemoteLock(DemoID(201));
  FDocs->Move(DemoID(201));
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_FALSE(check->isEnabled());
  EXPECT_TRUE(combo->IsReadOnly());
  EXPECT_TRUE(date->isReadOnly());
  FDocs->Move(DemoID(202));
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_TRUE(check->isEnabled());
  EXPECT_FALSE(combo->IsReadOnly());
}

// ---- the keys of the edits ------------------------------------------------------------------------------

struct TKeyCase {
  // Each row sets key options on edits[1] only, places the caret, sends one key, and names the
  // edit that should end up with the focus.
  const char* Name;
  std::function<void(TOXNKeyOptions&)> Options;
  const char* Text;
  int Caret;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
  // For example, "enter twice" moves the focus two edits on from 1 to 3, and "enter swallowed"
  // with a count of 0 leaves it on 1.
  int FocusAfter;  // index of the edit that has the focus afterwards
  const char* TextAfter;
};

// The edge rows: Right moves on only with the caret at the end ("ab" with caret 2 goes to 2), and
// Left moves back only at 0 (caret 0 goes to 0).
TEST_F(ControlsTest, EditKeysMoveTheFocusAsTheOptionsSay) {
  const TKeyCase cases[] = {
      {"enter twice", [](TOXNKeyOptions& o) { o.ReturnIsTab = true; o.TabOnReturnCount = 2; }, "ab", 0, Qt::Key_Return,
       Qt::NoModifier, 3, "ab"},
      {"enter swallowed", [](TOXNKeyOptions& o) { o.ReturnIsTab = true; o.TabOnReturnCount = 0; }, "ab", 0,
       Qt::Key_Return, Qt::NoModifier, 1, "ab"},
      {"right inside", [](TOXNKeyOptions& o) { o.TabOnRight = true; }, "ab", 1, Qt::Key_Right, Qt::NoModifier, 1, "ab"},
      {"right at the end", [](TOXNKeyOptions& o) { o.TabOnRight = true; }, "ab", 2, Qt::Key_Right, Qt::NoModifier, 2,
       "ab"},
      {"left at 0", [](TOXNKeyOptions& o) { o.TabOnLeft = true; }, "ab", 0, Qt::Key_Left, Qt::NoModifier, 0, "ab"},
      {"left inside", [](TOXNKeyOptions& o) { o.TabOnLeft = true; }, "ab", 1, Qt::Key_Left, Qt::NoModifier, 1, "ab"},
      {"down twice", [](TOXNKeyOptions& o) { o.TabOnDown = true; o.TabOnDownCount = 2; }, "ab", 0, Qt::Key_Down,
       Qt::NoModifier, 3, "ab"},
      {"up without count", [](TOXNKeyOptions& o) { o.TabOnUp = true; o.TabOnUpCount = 0; }, "ab", 0, Qt::Key_Up,
       Qt::NoModifier, 1, "ab"},
      {"plus eaten", [](TOXNKeyOptions& o) { o.EatAddChar = true; }, "ab", 2, Qt::Key_Plus, Qt::NoModifier, 1, "ab"},
      {"plus on the keypad eaten", [](TOXNKeyOptions& o) { o.EatAddChar = true; }, "ab", 2, Qt::Key_Plus,
       Qt::KeypadModifier, 1, "ab"},
      {"plus typed", [](TOXNKeyOptions&) {}, "ab", 2, Qt::Key_Plus, Qt::NoModifier, 1, "ab+"},
  };
  // The host is shown and made active so that focus changes really happen.
  FHost.show();
  QApplication::setActiveWindow(&FHost);
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row has its own parent widget on the stack, which deletes the row's four edits when the
    // row ends.
    QWidget row(&FHost);
    TOXNEdit* edits[4];
    for (auto& e : edits) {
      e = new TOXNEdit(&row);
      e->show();
    }
    row.show();
    c.Options(edits[1]->Keys);
    edits[1]->setText(c.Text);
    edits[1]->setFocus();
    edits[1]->setCursorPosition(c.Caret);
    // Plus is sent with the character '+' so the edit receives it as text; the "plus typed" row,
    // with no option set, shows it appended as "ab+".
    QTest::keyClick(edits[1], c.Key, c.Modifiers, c.Key == Qt::Key_Plus ? '+' : 0);
    // Exactly one edit may have the focus: only the index in FocusAfter.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(edits[i]->hasFocus(), i == c.FocusAfter) << i;
    EXPECT_EQ(edits[1]->text().toStdString(), c.TextAfter);
  }
}

// ---- the number rules -----------------------------------------------------------------------------------

TEST_F(ControlsTest, AmountsKeepFourDecimalsAndRefuseTextThatIsNoNumber) {
  auto* amount = Bind(new TOXNCurrencyEdit, "Kwota");
  // With the validator removed, any text reaches the control, as pasted text would.
  amount->setValidator(nullptr);  // as pasted text would arrive
  // The space is taken as a group separator and the comma as the decimal mark: 1000,005 is stored
  // as 10000050, in ten-thousandths.
  amount->setText("1 000,005");
  EXPECT_EQ(Node(0)->GetCurrency("Kwota").Value, 10000050);
  // Text that is not a number shows the warning and keeps the stored amount unchanged.
  amount->setText("12,3a");
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Info, "Błędny format liczby, proszę poprawić.");
  EXPECT_EQ(Node(0)->GetCurrency("Kwota").Value, 10000050);
  amount->setText("");  // cleared: nothing stored, the old amount at the next load
  EXPECT_EQ(Node(0)->GetCurrency("Kwota").Value, 10000050);
  // Moving away and back reloads the amount, shown with two decimals: 1000,0050 appears as
  // "1000,01".
  FDocs->Move(DemoID(201));
  FDocs->Move(DemoID(200));
  EXPECT_EQ(amount->text().toStdString(), "1000,01");

  auto* integer = Bind(new TOXNIntegerEdit, "Liczba");
  auto* numeric = Bind(new TOXNNumericEdit, "Wartosc");
  // Clearing the integer and numeric edits also stores nothing; the earlier values 3 and 12.5
  // stay.
  integer->setText("");
  numeric->setText("");
  EXPECT_EQ(Node(0)->GetInteger("Liczba"), 3);
  EXPECT_EQ(Node(0)->GetDouble("Wartosc"), 12.5);
}

TEST_F(ControlsTest, AmountFocusSelectsTheDecimals) {
  auto* amount = Bind(new TOXNCurrencyEdit, "Kwota");
  auto* other = Bind(new TOXNEdit, "Nazwa");
  amount->AutoFocusAfterDecimal = true;
  FHost.show();
  QApplication::setActiveWindow(&FHost);
  // The other edit takes the focus first, so the amount then receives the focus with the Tab
  // reason that AutoFocusAfterDecimal reacts to.
  other->setFocus();
  amount->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Only the digits after the decimal separator end up selected.
  EXPECT_EQ(amount->selectedText().toStdString(), "46");
}

TEST_F(ControlsTest, ASpinEditWithTextItCannotReadKeepsTheValueAndWarns) {
  auto* spin = Bind(new TOXNSpinEdit, "Liczba");
  auto* other = Bind(new TOXNEdit, "Nazwa");
  FHost.show();
  QApplication::setActiveWindow(&FHost);
  spin->setFocus();
  // "-" is not yet a number: nothing is stored and the document is not locked until the focus
  // leaves.
  spin->TextEdit()->setText("-");
  EXPECT_EQ(Node(0)->GetInteger("Liczba"), 3);
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  other->setFocus();
  // The warning appears only when the focus moves away, and the spin box falls back to the stored
  // 3.
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Info, "Błędny format liczby, proszę poprawić.");
  EXPECT_EQ(spin->value(), 3);
  int values = 0;
  // The counter is attached only after the failed input, so it counts just the writes that follow.
  spin->OnValueChanged = [&values](QWidget*) { ++values; };
  spin->TextEdit()->setText("8");
  EXPECT_EQ(Node(0)->GetInteger("Liczba"), 8);
  EXPECT_EQ(values, 1);
  // The arrows store their value too, once each.
  spin->stepUp();
  EXPECT_EQ(Node(0)->GetInteger("Liczba"), 9);
  // stepBy(-3) takes 9 to 6; the typed 8, stepUp and stepBy each store once, so the count is 3.
  spin->stepBy(-3);
  EXPECT_EQ(Node(0)->GetInteger("Liczba"), 6);
  EXPECT_EQ(values, 3);
}

TEST_F(ControlsTest, AMemoStaysReadOnlyWhenItsLockedNodeReloads) {
  auto* memo = Bind(new TOXNMemo, "Uwagi");
  RemoteLock(DemoID(201));
  FDocs->Move(DemoID(201));
  ASSERT_TRUE(memo->isReadOnly());
  // Another user's change of the node reloads the memo: it stays read-only.
  memo->DataLink().DoNodeUpdated();
  EXPECT_TRUE(memo->isReadOnly());
  // After the unlock, moving to the free document 202 makes the memo editable.
  RemoteUnlock(DemoID(201));
  FDocs->Move(DemoID(202));
  EXPECT_FALSE(memo->isReadOnly());
}

// ---- the rich edit --------------------------------------------------------------------------------------

// The bytes of a BLOB property.
std::string Blob(TNode* node, const char* prop) {
  // The copy is built from DataLen bytes, so zero bytes inside the BLOB are kept.
  const TMemBuffer& blob = node->GetBLOB(prop);
  const auto* data = reinterpret_cast<const char*>(blob.Data());
  return std::string(data, blob.DataLen());
}
// The text of stored HTML as a document reads it.
std::string HtmlText(const std::string& html) {
  // Parsing the HTML with a QTextDocument compares only the text, whatever markup the writer
  // produced.
  QTextDocument document;
  document.setHtml(QString::fromStdString(html));
  return document.toPlainText().toStdString();
}

TEST_F(ControlsTest, ARichEditKeepsHtmlShowsAnRtfDocumentAsTextAndWritesOnceAChange) {
  auto* rich = Bind(new TOXNRichEdit, "Opis");
  int changes = 0;
  rich->OnDataChange = [&changes](QWidget*) { ++changes; };
  EXPECT_FALSE(Node(0)->Editing());  // loading wrote nothing
  EXPECT_FALSE(rich->ModifiedAfterLastUpdate());
  EXPECT_EQ(rich->toPlainText().toStdString(), "Dostawa w dwóch częściach, druga do 10 marca.");
  QTextCursor cursor(rich->document());
  // Position 2 lies in a bold run of the stored text.
  cursor.setPosition(2);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);  // the stored formatting is shown
  // A typed character writes the whole text as HTML at once, formatting and all.
  rich->moveCursor(QTextCursor::End);
  QTest::keyClicks(rich, "!");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(FDocs->IsLocked(DemoID(200)));
  const std::string html = Blob(Node(0), "Opis");
  // rfind with start 0 can only match at the beginning, so this checks that the stored value
  // starts with the HTML doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE HTML", 0), 0u);
  EXPECT_EQ(HtmlText(html), "Dostawa w dwóch częściach, druga do 10 marca.!");
  // The bold formatting survives the write as a CSS weight of 700.
  EXPECT_NE(html.find("font-weight:700"), std::string::npos);
  // After each write the modified flag is cleared, so the same edit is not written a second time.
  EXPECT_FALSE(rich->ModifiedAfterLastUpdate());
  // A document stored as RTF by an earlier program shows its text; once edited it is stored as HTML.
  FDocs->Move(DemoID(203));
  EXPECT_EQ(rich->toPlainText().toStdString(), "Dostawa z ładunkiem\nDruga linia");
  // Loading the RTF document starts no edit; only the typed "." converts it to HTML.
  EXPECT_FALSE(Node(3)->Editing());
  rich->moveCursor(QTextCursor::End);
  QTest::keyClicks(rich, ".");
  const std::string converted = Blob(Node(3), "Opis");
  EXPECT_EQ(converted.rfind("<!DOCTYPE HTML", 0), 0u);
  EXPECT_EQ(HtmlText(converted), "Dostawa z ładunkiem\nDruga linia.");
  EXPECT_EQ(changes, 2);
  // A node locked elsewhere is read-only; no current node empties the text.
  RemoteLock(DemoID(201));
  FDocs->Move(DemoID(201));
  // Document 201, locked elsewhere, makes the rich edit read-only.
  EXPECT_TRUE(rich->isReadOnly());
  HideAll();
  EXPECT_TRUE(rich->toPlainText().isEmpty());
  EXPECT_TRUE(Errors.empty());
}

// In deferred mode typing only marks the control as modified; the node is written and locked on
// ForceUpdate.
TEST_F(ControlsTest, ADeferredRichEditLeavesTheNodeUntilForceUpdate) {
  auto* rich = Bind(new TOXNRichEdit, "Opis");
  rich->OXNDeferredUpdate = true;
  int changes = 0;
  rich->OnDataChange = [&changes](QWidget*) { ++changes; };
  const std::string before = Blob(Node(0), "Opis");
  rich->ForceUpdate();  // nothing changed since the load
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  rich->moveCursor(QTextCursor::End);
  QTest::keyClicks(rich, "abc");
  EXPECT_TRUE(rich->ModifiedAfterLastUpdate());
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  EXPECT_EQ(Blob(Node(0), "Opis"), before);
  EXPECT_EQ(changes, 0);
  // The first ForceUpdate after typing writes the text once; the second one finds nothing new, so
  // the change count stays 1.
  rich->ForceUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(HtmlText(Blob(Node(0), "Opis")), "Dostawa w dwóch częściach, druga do 10 marca.abc");
  EXPECT_FALSE(rich->ModifiedAfterLastUpdate());
  rich->ForceUpdate();
  EXPECT_EQ(changes, 1);
}

// ---- the choice rules -----------------------------------------------------------------------------------

TEST_F(ControlsTest, CheckBoxRadioButtonAndFontComboWriteTheirValue) {
  auto* check = Bind(new TOXNCheckBox("Zapłacony"), "Zaplacony");
  int changes = 0;
  check->OnDataChange = [&changes](QWidget*) { ++changes; };
  // Document 200 loads as checked; one click stores false and fires one change.
  EXPECT_TRUE(check->isChecked());
  check->click();
  EXPECT_FALSE(Node(0)->GetBoolean("Zaplacony"));
  EXPECT_EQ(changes, 1);
  FDocs->Move(DemoID(202));
  EXPECT_TRUE(check->isChecked());

  // A radio button on the same property shows true on document 200 and false on 201; clicking it
  // on 201 stores true.
  auto* radio = Bind(new TOXNRadioButton("Zapłacony"), "Zaplacony");
  EXPECT_TRUE(radio->isChecked());
  FDocs->Move(DemoID(201));
  EXPECT_FALSE(radio->isChecked());
  radio->click();
  EXPECT_TRUE(Node(1)->GetBoolean("Zaplacony"));

  auto* font = Bind(new TOXNFontComboBox, "Czcionka");
  font->setCurrentFont(QFont("Monospace"));
  // The stored family is compared with the family the combo reports, not with the name that was
  // asked for.
  EXPECT_EQ(Node(1)->GetAnsiString("Czcionka"), font->currentFont().family().toStdString());
  EXPECT_TRUE(Errors.empty());
}

struct TRadioCase {
  const char* Name;
  bool UseValues;
  QStringList Values;
  uint16_t Stored;
  // Shown -2 marks a row whose load is expected to record an error instead of selecting an item.
  int Shown;           // item index after the load; -2: the load raises
};

TEST_F(ControlsTest, RadioGroupShowsEnumValuesByPositionOrByItsValues) {
  // "values" finds "20" at index 1; 40 is not among the values and raises; with fewer values than
  // items the expected index is 0, the one set before binding.
  const TRadioCase cases[] = {
      {"position", false, {}, 2, 2},
      {"values", true, {"10", "20", "30"}, 20, 1},
      {"missing value", true, {"10", "20", "30"}, 40, -2},
      {"too few lines", true, {"10", "20"}, 20, 0},
  };
  for (const TRadioCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Errors.clear();
    FDocs->CancelUpdates(true);
    // The enum is written through BeginEdit, then the move away and back makes document 200
    // current again before the group is bound.
    FDocs->BeginEdit(DemoID(200))->SetEnum("Rodzaj", c.Stored);
    FDocs->Move(DemoID(201));
    FDocs->Move(DemoID(200));
    TOXNRadioGroup group("Rodzaj", &FHost);
    group.SetItems({"a", "b", "c"});
    group.UseValues = c.UseValues;
    group.Values = c.Values;
    // The index is set to 0 before binding, so whatever the load does decides what the row sees.
    group.SetItemIndex(0);
    group.SetOXNPropName("Rodzaj");
    group.SetNodeSet(FDocs.get());
    // The load's error is caught and recorded, so the test checks Errors instead of the index.
    if (c.Shown == -2) {
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_EQ(Errors[0], "TOXNRadioGroup.LoadData: corresponding value not found.");
    } else {
      EXPECT_EQ(group.ItemIndex(), c.Shown);
    }
  }
  // Clicking the selected item writes nothing; another item writes its value.
  FDocs->CancelUpdates(true);
  auto* group = new TOXNRadioGroup("Rodzaj", &FHost);
  group->SetItems({"a", "b", "c"});
  Bind(group, "Rodzaj");
  group->ClickItem(0);
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  // Without UseValues, clicking item 2 stores position 2.
  group->ClickItem(2);
  EXPECT_EQ(Node(0)->GetEnum("Rodzaj"), 2);
}

TEST_F(ControlsTest, ComboListsTheComboEntriesOfAnEnumAndItsFilterStoresTheDefault) {
  FDocs->Move(DemoID(203));  // holds 3, "Nota księgowa", which the combo does not list
  auto* combo = Bind(new TOXNComboBox, "Rodzaj");
  EXPECT_EQ(combo->count(), 3);
  // The stored 3 is not listed, so no item is selected and nothing is written.
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_FALSE(FDocs->IsLocked(DemoID(203)));
  int changes = 0;
  combo->OnValueChanged = [&changes](QWidget*) { ++changes; };
  combo->setCurrentIndex(2);
  EXPECT_EQ(Node(3)->GetEnum("Rodzaj"), 2);
  EXPECT_EQ(changes, 1);
  // SetEnum puts 3 back directly; the filter to {0, 1} then drops 3 from the list and stores the
  // default 0.
  Node(3)->SetEnum("Rodzaj", 3);
  combo->CreateEnumFilter({0, 1}, 0);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(Node(3)->GetEnum("Rodzaj"), 0);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_TRUE(combo->EnumFilterValueExists(1));
  // EnumFilterValueIndex returns the list position of a value under the filter: value 1 is at row
  // 1.
  EXPECT_EQ(combo->EnumFilterValueIndex(1), 1);
  // A filter that throws leaves the existing filter in place, so there are still two entries.
  EXPECT_THROW(combo->CreateEnumFilter({7}, -1), Exception);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_THROW(combo->CreateListNodeSetEnumFilter({0}, "Rodzaj", 0), Exception);
  // Clearing the filter brings back the full list of three entries.
  combo->ClearEnumFilter();
  EXPECT_EQ(combo->count(), 3);
  // Ctrl+End does nothing; a read-only combo takes no key.
  combo->SetReadOnly(true);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(ControlsTest, ComboListingANodeSetStoresTheChosenNodesReference) {
  auto contractors = Contractors();
  auto* combo = Bind(new TOXNComboBox, "Kontrahent");
  // Columns, list mode and the list set are all given before the document move that triggers the
  // load.
  combo->SetOXNListProperties({GridColumn("Nazwa", "Nazwa")});
  combo->SetOXNUseListNodeSet(true);
  combo->SetListNodeSet(contractors.get());
  FDocs->Move(DemoID(201));
  ASSERT_EQ(combo->count(), kDemoContractors);
  // The name keeps its < and & as plain text in the combo.
  EXPECT_EQ(combo->currentText().toStdString(), "Sklep <Pod Lipą> & S-ka");
  // Choosing row 2 stores the reference DemoID(102) in the current document 201.
  combo->setCurrentIndex(2);
  EXPECT_EQ(Node(1)->GetNodeRef("Kontrahent"), DemoID(102));
  // The combo stays alive inside FHost after this test body, so it is detached from the local
  // contractors set before that set is destroyed.
  combo->SetListNodeSet(nullptr);
}

// Records what it was preselected with and returns Choice; an empty Choice makes Execute return
// false, which acts as closing without a choice.
class TScriptedLookUp : public ILookUpWindow {
 public:
  bool Execute(const TGUID& preselected, TGUID& selected, bool, int, Qt::KeyboardModifiers) override {
    Preselected = preselected;
    selected = Choice;
    return !Choice.IsEmpty();
  }
  TGUID Preselected, Choice;
};

TEST_F(ControlsTest, LookUpEditShowsTheReferencedNameAndChangesOnlyThroughTheWindowOrDelete) {
  auto contractors = Contractors();
  auto* edit = new TOXNEditBtn(&FHost);
  edit->SetOXNIsLookUp(true);
  edit->SetOXNLookUpPropName("Nazwa");
  edit->SetLookUpNodeSet(contractors.get());
  Bind(edit, "Kontrahent");
  // In look-up mode the edit shows the referenced contractor's name and does not accept typed
  // text.
  EXPECT_EQ(edit->text().toStdString(), "Hurtownia Bałtyk");
  EXPECT_TRUE(edit->isReadOnly());
  TScriptedLookUp window;
  edit->SetLookUpForm(&window);
  int selected = 0;
  edit->OXNNodeSelected = [&selected](QWidget*, const TGUID&, TNodeSet*) { ++selected; };
  edit->ClickBtn();  // closed without a choice
  // The window is preselected with the current reference, DemoID(100).
  EXPECT_EQ(window.Preselected, DemoID(100));
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  window.Choice = DemoID(102);
  // F4 opens the window just as the button does; the chosen node is stored, shown, and reported
  // once.
  QTest::keyClick(edit, Qt::Key_F4);
  EXPECT_EQ(Node(0)->GetNodeRef("Kontrahent"), DemoID(102));
  EXPECT_EQ(edit->text().toStdString(), "Usługi Remontowe");
  EXPECT_EQ(selected, 1);
  // Delete clears the reference and the shown name.
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_TRUE(Node(0)->GetNodeRef("Kontrahent").IsEmpty());
  EXPECT_EQ(edit->text().toStdString(), "");
  // Read-only and back: the button works again.
  edit->SetReadOnly(true);
  window.Choice = DemoID(101);
  // While the edit is read-only the button stores nothing; after switching back it stores the
  // choice.
  edit->ClickBtn();
  EXPECT_TRUE(Node(0)->GetNodeRef("Kontrahent").IsEmpty());
  edit->SetReadOnly(false);
  edit->ClickBtn();
  EXPECT_EQ(Node(0)->GetNodeRef("Kontrahent"), DemoID(101));
}

// ---- the date rules -------------------------------------------------------------------------------------

TEST_F(ControlsTest, DateEditStoresOnlyAnotherDayAndKeepsTheTimeWhenAsked) {
  auto* date = Bind(new TOXNDateEdit, "Data");
  auto* other = Bind(new TOXNEdit, "Nazwa");
  // The stored date is shown as yyyy-MM-dd.
  EXPECT_EQ(date->text().toStdString(), "2026-02-17");
  int values = 0, sessions = 0;
  date->OnValueChanged = [&values](QWidget*) { ++values; };
  date->OnEditSessionChange = [&sessions](QWidget*) { ++sessions; };
  FHost.show();
  QApplication::setActiveWindow(&FHost);
  date->setFocus();
  date->setText("2026-02-17");  // the same day
  EXPECT_EQ(values, 0);
  EXPECT_FALSE(FDocs->IsLocked(DemoID(200)));
  date->setText("2026-02-20");
  // With the flag off, only the day number is kept; 2026-02-20 is stored as 46073.0.
  EXPECT_EQ(Node(0)->GetDateTime(Node(0)->GetFieldIndex("Data")), 46073.0);  // the time is gone
  date->OXNLeaveTimeUntouched = true;
  Node(0)->SetDateTime("Data", 46073.75);
  // With OXNLeaveTimeUntouched set, the day moves from 46073 to 46074 while the .75 fraction
  // stays.
  date->setText("2026-02-21");
  EXPECT_EQ(Node(0)->GetDateTime(Node(0)->GetFieldIndex("Data")), 46074.75);
  EXPECT_EQ(values, 2);
  other->setFocus();
  // Leaving after changes counts one edit session; a second visit without changes adds none.
  EXPECT_EQ(sessions, 1);
  date->setFocus();
  other->setFocus();
  EXPECT_EQ(sessions, 1);
  // A typed date that is not one: the warning and the previous date back.
  date->setFocus();
  // Month 13 and day 45 do not form a valid date.
  date->setText("2026-13-45");
  other->setFocus();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Info, "Wprowadzona data jest nieprawidłowa, proszę wpisać jeszcze raz.");
  // The invalid entry is replaced by the last valid date, and the node keeps 46074.75.
  EXPECT_EQ(date->text().toStdString(), "2026-02-21");
  EXPECT_EQ(Node(0)->GetDateTime(Node(0)->GetFieldIndex("Data")), 46074.75);
  // The calendar's buttons.
  const char* hints[] = {"Poprzedni rok", "Poprzedni miesiąc", "Następny miesiąc", "Następny rok"};
  // The navigation buttons are indexed 0 to 3: previous year, previous month, next month, next
  // year.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(date->Popup()->NavigationButton(i)->toolTip().toStdString(), hints[i]);
  date->Popup()->SetSelectedDate(QDate(2026, 2, 21));
  // Button 3 moves the calendar one year on, from 2026 to 2027.
  date->Popup()->NavigationButton(3)->click();
  EXPECT_EQ(date->Popup()->Calendar()->yearShown(), 2027);
}

TEST_F(ControlsTest, TimePickerKeepsTheDateWhenAskedAndTheCalendarStoresTheDay) {
  TOXNDateTimePicker time(TDateTimeKind::dtkTime, &FHost);
  time.OXNLeaveDateUntouched = true;
  time.SetOXNPropName("Data");
  time.SetNodeSet(FDocs.get());
  // The picker shows only the time part of the stored value, 12:00.
  EXPECT_EQ(time.time(), QTime(12, 0));
  time.setTime(QTime(8, 0));
  // The date part 46070 (three days before 46073, so 2026-02-17) is kept, and 8:00 adds 8/24 of a
  // day.
  EXPECT_DOUBLE_EQ(Node(0)->GetDateTime(Node(0)->GetFieldIndex("Data")), 46070 + 8.0 / 24);
  TOXNMonthCalendar calendar(&FHost);
  calendar.SetOXNPropName("Data");
  calendar.SetNodeSet(FDocs.get());
  // The month calendar selects the stored day.
  EXPECT_EQ(calendar.SelectedDate(), QDate(2026, 2, 17));
}

// ---- labels and lists -----------------------------------------------------------------------------------

TEST_F(ControlsTest, LabelsShowDataAsTextNeverAsMarkup) {
  auto contractors = Contractors();
  auto* label = new TOXNLabel(&FHost);
  label->SetOXNIsLookUp(true);
  label->SetOXNLookUpPropName("Nazwa");
  label->SetLookUpNodeSet(contractors.get());
  Bind(label, "Kontrahent");
  FDocs->Move(DemoID(201));
  // The contractor's name is HTML-escaped, so <, > and & appear literally in the label.
  EXPECT_EQ(label->Text(), "Sklep &lt;Pod Lipą&gt; &amp; S-ka");
  FDocs->Move(DemoID(203));  // no reference
  EXPECT_EQ(label->Text(), "");
  // In look-up mode a static text over an enum shows the entry's name and is always read-only.
  auto* kind = Bind(new TOXNStaticText(&FHost), "Rodzaj");
  kind->SetOXNIsLookUp(true);
  FDocs->Move(DemoID(202));
  EXPECT_EQ(kind->Text(), "Paragon");
  EXPECT_TRUE(kind->GetReadOnly());
}

TEST_F(ControlsTest, ListsFollowTheSetAndWriteTheLookUpReferenceOnce) {
  auto contractors = Contractors();
  TOXNListView view(&FHost);
  view.SetOXNProps({GridColumn("Nazwa", "Nazwa"), GridColumn("Vat", "VAT"), GridColumn("Miasto", "Miasto")});
  // A current-node-aware view follows the set's current node.
  view.SetOXNCurrentNodeAware(true);
  view.SetNodeSet(contractors.get());
  ASSERT_EQ(view.Model()->rowCount(), kDemoContractors);
  // The Boolean VAT column is shown as "Tak" or "Nie".
  EXPECT_EQ(view.Model()->index(1, 1).data().toString().toStdString(), "Nie");
  EXPECT_EQ(view.Model()->index(0, 1).data().toString().toStdString(), "Tak");

  // A list box in look-up mode over the documents' reference.
  TOXNListBox box(&FHost);
  box.SetOXNPropName("Nazwa");
  box.SetOXNIsLookUp(true);
  box.SetLookUpNodeSet(FDocs.get());
  box.SetOXNLookUpPropName("Kontrahent");
  box.SetNodeSet(contractors.get());
  FDocs->Move(DemoID(201));
  // Document 201 refers to the contractor in row 1.
  EXPECT_EQ(box.ItemIndex(), 1);
  // FindItem finds "Usługi Remontowe" at row 2 even though the case of "usł" differs.
  EXPECT_EQ(box.FindItem("usł"), 2);
  int changed = 0;
  box.OXNOnNodeChanged = [&changed](QWidget*, const TGUID&, TNodeSet*) { ++changed; };
  // Selecting row 2 writes DemoID(102) into document 201 and fires one change.
  box.setCurrentIndex(box.model()->index(2, 0));
  EXPECT_EQ(Node(1)->GetNodeRef("Kontrahent"), DemoID(102));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ControlsTest, ListViewCaptionEditsWriteTheFirstColumnsProperty) {
  TOXNListView view(&FHost);
  view.SetOXNProps({GridColumn("Nazwa", "Nazwa"), GridColumn("Liczba", "Liczba")});
  view.SetNodeSet(FDocs.get());
  ASSERT_EQ(view.Model()->rowCount(), kDemoDocuments);
  // Editing the caption in row 2 writes the first column's property, Nazwa, of document 202.
  EXPECT_TRUE(view.Model()->setData(view.Model()->index(2, 0), "Zmieniona", Qt::EditRole));
  EXPECT_EQ(Node(2)->GetAnsiString("Nazwa"), "Zmieniona");
  view.SetReadOnly(true);
  // A read-only view rejects the edit, and the document keeps its name.
  EXPECT_FALSE(view.Model()->setData(view.Model()->index(1, 0), "Nie", Qt::EditRole));
  EXPECT_EQ(Node(1)->GetAnsiString("Nazwa"), "FV 2/2026");
}

// Without look-up mode the edit stays editable, and the window's choice writes the chosen node's
// Miasto text into Nazwa.
TEST_F(ControlsTest, EditWithButtonInTextModeWritesTheChosenNodesText) {
  auto contractors = Contractors();
  auto* edit = new TOXNEditBtn(&FHost);
  edit->SetOXNLookUpPropName("Miasto");
  edit->SetLookUpNodeSet(contractors.get());
  Bind(edit, "Nazwa");
  EXPECT_FALSE(edit->isReadOnly());
  TScriptedLookUp window;
  window.Choice = DemoID(101);
  edit->SetLookUpForm(&window);
  TGUID chosen;
  edit->OXNNodeSelected = [&chosen](QWidget*, const TGUID& id, TNodeSet*) { chosen = id; };
  edit->ClickBtn();
  EXPECT_TRUE(window.Preselected.IsEmpty());  // text mode preselects nothing
  EXPECT_EQ(chosen, DemoID(101));
  EXPECT_EQ(edit->text().toStdString(), "Kraków");
  EXPECT_EQ(Node(0)->GetAnsiString("Nazwa"), "Kraków");
}

}  // namespace
}  // namespace kv
