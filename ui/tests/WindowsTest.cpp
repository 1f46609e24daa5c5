// The database windows offscreen: the message box's buttons, keys, size and ready-made boxes, the window
// base's semi-modal and modal showing and its closing with the database, the node editor's edit cycle, close
// questions and keys, and the pictures of the demonstration against the kept references.
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "controls/OXNChoice.h"
#include "controls/OXNEdit.h"
#include "controls/OXNLists.h"
#include "controls/OXNInspector.h"
#include "catalogue/FormReports.h"
#include "demo/DemoDialogs.h"
#include "dbforms/NodeEditFrm.h"
#include "engine/Node.h"
#include "vx/AutoComplete.h"
#include "ui/tests/LaptopScreen.h"
#include "ui/tests/UIFixture.h"

namespace kv {
namespace {

using test::UIFixture;

// ---- the message box ------------------------------------------------------------------------------------

struct TLayoutCase {
  // The set of buttons passed to Show, in no particular order; the box decides where each one
  // stands.
  TButtonsSet Buttons;
  // The visible buttons as they should stand, starting at the box's right edge and moving left.
  std::vector<TButtons> RightToLeft;
  // The button the box should make default when the caller names none.
  TButtons Default;
  TDialogResult OnEsc;  // drOK: Esc clicks nothing
};

// For each case the test walks the buttons from the right edge and checks that every gap,
// including the one to the edge, is 7 pixels, and that all buttons share the top margin. It then
// checks the default button and what Esc and Return do. Last, it checks the Polish captions, where
// "&" marks the mnemonic letter.
TEST(MessageBox, ButtonsStandFromTheRightInTheProgramsOrderWithDefaultAndCancel) {
  // Each row gives the set passed in, the expected right-to-left order, the default and the Esc
  // result. Cancel always stands rightmost, and Esc answers drCancel only when Cancel is present.
  // In the last row Retry is the default although OK stands rightmost.
  const TLayoutCase cases[] = {
      {{btCancel, btYes, btNo}, {btCancel, btNo, btYes}, btYes, drCancel},
      {{btYes, btNo}, {btNo, btYes}, btYes, drOK},
      {{btOK}, {btOK}, btOK, drOK},
      {{btOK, btRetry, btAbort}, {btOK, btAbort, btRetry}, btRetry, drOK},
  };
  for (const TLayoutCase& c : cases) {
    // A new box for each case, so no position, focus or result carries over from the previous one.
    TInfoForm box(nullptr, nullptr, false, true);
    // Starts from a known result. After Esc, the box's visibility then tells whether Esc answered
    // anything.
    box.SetDialogResult(drOK);
    box.Show("Nagłówek", "Tekst", c.Buttons, pctQuestion, false);
    // The right edge the first button must reach. With a box 440 wide the first button must end at
    // x 433; if that button is 75 wide it starts at 358, so the next must end at 351.
    int x = box.width() - 7;
    for (TButtons b : c.RightToLeft) {
      QPushButton* button = box.Button(b);
      ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
      EXPECT_EQ(button->x() + button->width(), x) << button->text().toStdString();
      EXPECT_EQ(button->y(), 7);
      x = button->x() - 7;
    }
    // The layout's own choice of default, since this Show call names none.
    EXPECT_EQ(box.DefaultButton(), c.Default);
    // Esc either answers Cancel and hides the box, or is ignored when the set has no Cancel.
    QTest::keyClick(&box, Qt::Key_Escape);
    if (c.OnEsc == drOK) {
      EXPECT_TRUE(box.isVisible());
      QTest::keyClick(&box, Qt::Key_Return);  // Enter clicks the default
      // The expected result follows from the default: OK gives drOK, Yes gives drYes, and Retry
      // (the only other default in the cases) gives drRetry.
      EXPECT_EQ(box.DialogResult(), static_cast<TDialogResult>(c.Default == btOK ? drOK : c.Default == btYes ? drYes : drRetry));
    } else {
      EXPECT_EQ(box.DialogResult(), c.OnEsc);
    }
    // Both paths end with the box hidden: after Esc on Cancel, or after Return on the default.
    EXPECT_FALSE(box.isVisible());
  }
  // A box that was never shown still has all its buttons with their captions.
  TInfoForm box(nullptr, nullptr, false, true);
  EXPECT_EQ(box.Button(btYes)->text().toStdString(), "&Tak");
  EXPECT_EQ(box.Button(btNoToAll)->text().toStdString(), "N&ie na wszystkie");
  EXPECT_EQ(box.Button(btAbort)->text().toStdString(), "P&rzerwij");
}

// A caller may choose the default button (a question whose "Tak" loses data defaults to "Nie"): it stays
// the default whatever the layout does, has the focus when the box shows, and Enter clicks it.
TEST(MessageBox, TheCallersDefaultButtonHasTheFocusAndAnswersEnter) {
  // The caller's default is tested with and without a Cancel button, since Cancel changes the
  // layout.
  for (TButtonsSet buttons : {TButtonsSet{btYes, btNo}, TButtonsSet{btYes, btNo, btCancel}}) {
    TInfoForm box(nullptr, nullptr, false, true);
    box.SetDialogResult(drOK);
    // The trailing btNo is the caller's default, overriding the Yes the layout would choose.
    box.Show("Pytanie", "Czy opuścić?", buttons, pctQuestion, false, btNo);
    // Widening the box makes the layout run again, which must not move the default back to Yes.
    box.resize(box.width() + 40, box.height());  // the layout runs again
    // Delivers the resize, show and focus events before the checks.
    QApplication::processEvents();
    EXPECT_EQ(box.DefaultButton(), btNo);
    EXPECT_TRUE(box.Button(btNo)->isDefault());
    EXPECT_FALSE(box.Button(btYes)->isDefault());
    EXPECT_EQ(box.focusWidget(), box.Button(btNo));
    // Return goes to the focused widget, which must be the No button.
    QTest::keyClick(box.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(box.DialogResult(), drNo);
    EXPECT_FALSE(box.isVisible());
  }
  // Without a choice the layout's default stands, and has the focus.
  TInfoForm box(nullptr, nullptr, false, true);
  // The same buttons without a default argument, so the layout picks Yes.
  box.Show("Pytanie", "Czy zapisać?", {btYes, btNo, btCancel}, pctQuestion, false);
  QApplication::processEvents();
  EXPECT_EQ(box.DefaultButton(), btYes);
  EXPECT_EQ(box.focusWidget(), box.Button(btYes));
}

// The window tests need the fixture: the demonstration database, the scripted answers in Answers,
// the boxes recorded in Shown and the barrier's Errors.
class WindowsTest : public UIFixture {};

TEST_F(WindowsTest, ReadyMadeBoxesEscapeTheDataTheyShowAndTellTheUpdateFailure) {
  // The lock notice's text holds HTML characters. The expected text shows the part before the
  // colon as the computer and the part after it as the user, each escaped.
  RemoteLock(DemoID(200), "PC<&1>:<b>anna</b>");
  // No answer is queued, so the script clicks Cancel if the box has it and OK otherwise; drOK
  // shows the box was shown and answered.
  EXPECT_EQ(ShowInfoLocked(FTree.get(), nullptr, DemoID(200), true), drOK);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Header, "Obiekt zablokowany");
  EXPECT_EQ(Shown[0].Info,
            "Nie można przeprowadzić operacji, obiekt zablokowany przez użytkownika &lt;b&gt;anna&lt;/b&gt; na "
            "komputerze PC&lt;&amp;1&gt;");
  // Not locked: nothing shown.
  EXPECT_EQ(ShowInfoLocked(FTree.get(), nullptr, DemoID(201), true), drAbort);
  EXPECT_EQ(Shown.size(), 1u);

  // A failure with empty lists gives only the closing sentence, behind a single line break.
  OXNUpdateFailedException empty("x");
  ShowInfoUpdateFailed(FTree.get(), nullptr, empty, true);
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[1].Header, "Aktualizacja zakończyła się niepowodzeniem.");
  EXPECT_EQ(Shown[1].Info, "<br><strong>Zmiany nie zostały zapisane w bazie danych.</strong>");
  // Two node IDs in one list give one count line, then two breaks before the closing sentence.
  OXNUpdateFailedException two("x");
  two.NodesLockedByAnotherProcess().Add(DemoID(1));
  two.NodesLockedByAnotherProcess().Add(DemoID(2));
  ShowInfoUpdateFailed(FTree.get(), nullptr, two, true);
  EXPECT_EQ(Shown[2].Info,
            "Liczba obiektów zablokowanych przez inny proces: 2.<br><br><strong>Zmiany nie zostały zapisane w bazie "
            "danych.</strong>");
}

// Whether all of Area (in W's coordinates) can be seen: nothing of it is clipped by W, its parents or the box.
bool Seen(QWidget* w, const QRect& area) { return (QRegion(area) - w->visibleRegion()).isEmpty(); }

// One message box's content and the expected result for its size and scrolling.
struct TFitCase {
  const char* Name;
  // Fills the box and shows it, not modally.
  std::function<void(TInfoForm&)> Show;
  bool Compact;  // the box keeps its compact 440 x 180 (else it grows, wider or taller)
  bool Scrolls;  // the text is taller than the screen lets the box be
};

// Each case shows a box and then checks four things: the box stays within the screen's available
// area, it keeps its compact size only for short text, every visible button is unclipped, and the
// text is either wholly seen or reachable by scrolling.
TEST_F(WindowsTest, TheMessageBoxGrowsToItsTextWithinTheScreenAndScrollsBeyond) {
  OXNUpdateFailedException failure("TBaseDBTree.ApplyUpdates");
  // Starts well past the demonstration IDs used in this file (1, 2, 100, 200 to 203). The four
  // lists take 1234 IDs each, so n ends at 5936.
  uint32_t n = 1000;
  // With four non-empty lists the update-failed box has four count lines. It should grow but still
  // fit without scrolling.
  for (TGUIDCollection* list : {&failure.NodesNotLocked(), &failure.NodesLockedByAnotherProcess(),
                                &failure.ChildrenToDeleteLocked(), &failure.NodesToDeleteReferenced()})
    for (int i = 0; i < 1234; ++i) list->Add(DemoID(n++));
  std::string huge;
  // Two hundred lines, more than any screen lets the box show, so this case must scroll.
  for (int i = 1; i <= 200; ++i) huge += "Pozycja " + std::to_string(i) + " nie została zaksięgowana.<br>";
  huge += "<strong>Koniec listy.</strong>";
  const TFitCase cases[] = {
      {"short question",
       [](TInfoForm& box) {
         box.Show("Zamykanie edytora", "Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?",
                  {btCancel, btYes, btNo}, pctExclamation, false);
       },
       true, false},
      {"update failed with four lists", [&](TInfoForm& box) { box.ShowUpdateFailed(failure, false); }, false,
       false},
      {"huge text", [&](TInfoForm& box) { box.Show("Księgowanie", huge, {btOK}, pctStop, false); }, false, true},
  };
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInfoForm box(nullptr, nullptr, false, true);
    c.Show(box);
    QApplication::processEvents();
    ASSERT_TRUE(box.isVisible());
    // The limits are the available area of the screen the box is on, not the full screen.
    const QRect screen = box.screen()->availableGeometry();
    EXPECT_LE(box.width(), screen.width());
    EXPECT_LE(box.height(), screen.height());
    // Only the short question keeps exactly 440 x 180.
    EXPECT_EQ(box.size() == QSize(440, 180), c.Compact) << box.width() << " x " << box.height();
    // Only visible buttons are checked. A button that was not requested is hidden and has no
    // visible region.
    for (TButtons b : {btOK, btCancel, btYes, btNo}) {
      if (box.Button(b)->isVisible()) {
        EXPECT_TRUE(Seen(box.Button(b), box.Button(b)->rect())) << b;
      }
    }
    // The whole text, down to its last line (the update-failed box's bold closing sentence), is seen at once
    // or, on a text too tall for the screen, after scrolling to the end.
    QLabel* label = box.TextLabel();
    // Asks for the label's full height at its current width, which exceeds the visible part when
    // the label sits in a scrolled area.
    const int textHeight = label->heightForWidth(label->width());
    const QRect wholeText(0, 0, label->width(), textHeight);
    // A strip one font line high at the bottom of the text, where the bold closing sentence ends.
    const QRect lastLine(0, textHeight - label->fontMetrics().height(), label->width(), label->fontMetrics().height());
    // The whole text is seen at once exactly when the case does not scroll.
    EXPECT_EQ(Seen(label, wholeText), !c.Scrolls);
    if (!c.Scrolls) continue;
    auto* area = box.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(Seen(label, lastLine));
    // End must scroll the area to the last line, and Home back to the first. The keys go to the
    // box, not to the scroll bar.
    QTest::keyClick(&box, Qt::Key_End);
    EXPECT_TRUE(Seen(label, lastLine));
    QTest::keyClick(&box, Qt::Key_Home);
    EXPECT_TRUE(Seen(label, QRect(0, 0, label->width(), label->fontMetrics().height())));
  }
  // Showing and laying out the boxes must not reach the exception barrier.
  EXPECT_TRUE(Errors.empty());
}

// A box stands in the middle of the window it speaks for, and of the screen without one; a window at the
// screen's edge keeps its box on the screen.
TEST_F(WindowsTest, TheMessageBoxIsCentredOnItsWindow) {
  // All positions are checked within the primary screen's available area, so a panel or taskbar is
  // excluded.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  // Places the owner well inside the area, so a centred box cannot be pushed back by the screen's
  // edges.
  owner.setGeometry(area.x() + 100, area.y() + 80, 500, 360);
  owner.show();
  TInfoForm box(nullptr, &owner, false, false);
  box.Show("Pytanie", "Czy zapisać?", {btYes, btNo}, pctQuestion, false);
  QApplication::processEvents();
  // Allows up to 8 pixels of Manhattan distance between the centres for frame and rounding
  // differences.
  EXPECT_LE((box.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 8)
      << box.x() << "," << box.y();
  box.close();
  // Moves the owner so it reaches past the right and bottom edges. Centring the box on it would
  // put part of the box off the screen.
  owner.move(area.right() - 200, area.bottom() - 100);
  box.Show("Pytanie", "Czy zapisać?", {btYes, btNo}, pctQuestion, false);
  EXPECT_TRUE(area.contains(box.frameGeometry())) << box.x() << "," << box.y();
  box.close();
  owner.hide();
  // With no owner, the box centres on the screen's available area.
  TInfoForm alone(nullptr, nullptr, false, true);
  alone.Show("Pytanie", "Czy zapisać?", {btYes, btNo}, pctQuestion, false);
  EXPECT_LE((alone.frameGeometry().center() - area.center()).manhattanLength(), 8);
  alone.close();
}

TEST_F(WindowsTest, ABoxAnswersAbortWhenItsDatabaseClosesAndAnAutoFreeWindowGoes) {
  // The QPointer clears itself when the box is deleted, which lets the test see the deferred
  // deletion.
  QPointer<TInfoForm> box = new TInfoForm(FTree.get(), nullptr, true, true);
  box->Show("Pytanie", "Czy?", {btYes, btNo}, pctQuestion, false);
  // Closing the database answers the open box with drAbort and marks it as a database failure.
  FTree->SendDBClosedNotification(true);
  // The box still exists here because its deletion waits for the posted DeferredDelete event.
  ASSERT_TRUE(box);
  EXPECT_EQ(box->DialogResult(), drAbort);
  EXPECT_TRUE(box->DBFailure());
  EXPECT_TRUE(box->ForceClose());
  EXPECT_FALSE(box->isVisible());
  // Delivers the deferred deletion, after which the box is gone.
  Flush();
  EXPECT_FALSE(box);
  // The global forms list must have dropped the box, or later tests would see a stale form.
  EXPECT_EQ(GetOXNFormsList().Count(), 0);
}

TEST_F(WindowsTest, ASemiModalWindowDisablesItsOwnerUntilItClosesHoweverItCloses) {
  QWidget owner;
  owner.show();
  enum { byUser, byDatabase, byProgram };
  // The owner must be enabled again whichever of the three ways closes the box.
  for (int how : {byUser, byDatabase, byProgram}) {
    TInfoForm box(FTree.get(), &owner, false, false);
    // A semi-modal show returns 0 at once instead of waiting for an answer.
    EXPECT_EQ(box.ShowForm(true, false), 0);
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(box.isEnabled()) << "the window itself takes input";
    if (how == byUser) box.ClickButton(btOK);
    if (how == byDatabase) box.DatabaseClosed(false);
    if (how == byProgram) box.close();
    EXPECT_TRUE(owner.isEnabled()) << how;
    // Closing also clears the semi-modal state, so the same box could be shown again.
    EXPECT_FALSE(box.SemiModal());
  }
  // Without an owner the window active at its creation is the owner.
  owner.activateWindow();
  QApplication::setActiveWindow(&owner);
  {
    TInfoForm box(nullptr, nullptr, false, false);
    EXPECT_EQ(box.OwnerForm(), &owner);
    // Shows the box semi-modally, which disables the owner it found on its own.
    box.ShowModal(false);
    EXPECT_FALSE(owner.isEnabled());
    box.close();
    EXPECT_TRUE(owner.isEnabled());
  }
  // With no active window, a box built without an owner has none.
  QApplication::setActiveWindow(nullptr);
  TInfoForm loose(nullptr, nullptr, false, true);
  EXPECT_EQ(loose.OwnerForm(), nullptr);
  EXPECT_EQ(loose.ShowModal(false), 0);  // no owner: nothing to disable
  loose.close();
  // Truly modal: the call waits (the script answers) and answers the result; ModalForm is set meanwhile.
  TInfoForm modal(nullptr, &owner, false, false);
  // The queued answer is taken by the script when the modal loop shows the box.
  Answers = {btNo};
  // The final true makes Show wait, and it returns the scripted drNo.
  EXPECT_EQ(modal.Show("a", "b", {btYes, btNo}, pctQuestion, true), drNo);
  // Once the modal call returns, no modal form remains recorded.
  EXPECT_EQ(OXNForm::ModalForm(), nullptr);
}

// ---- the node editor ------------------------------------------------------------------------------------

class EditorTest : public UIFixture {
 protected:
  // Opens the node for editing in a new editor on the fixture's tree; the caller owns the editor
  // and its lock.
  std::unique_ptr<TDemoEditor> Open(const TGUID& id) {
    auto editor = std::make_unique<TDemoEditor>(FTree.get(), nullptr);
    editor->Edit(id, false, false);
    return editor;
  }
  // Selects all first so the typed text replaces the old value. Typing key by key makes the
  // control write through, as it would for a user.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

// The edit takes the lock and marks it in the first status panel. Typing marks the node modified
// and enables Save. Only a successful save turns the result into erChanged and stores the value.
TEST_F(EditorTest, EditLocksTheNodeWritesThroughAndSavesInOneApply) {
  auto editor = Open(DemoID(200));
  EXPECT_TRUE(editor->Editing());
  EXPECT_EQ(editor->StatBar()->ImageIndex(0), 23);
  EXPECT_EQ(editor->StatBar()->Hint(0), "Obiekt zablokowany przez Ciebie");
  EXPECT_FALSE(editor->Action("actSave")->isEnabled());
  EXPECT_EQ(editor->Nazwa->text().toStdString(), "FV 1/2026");
  Type(editor->Nazwa, "FV 9");
  EXPECT_TRUE(editor->Modified());
  EXPECT_EQ(editor->StatBar()->ImageIndex(1), 15);
  EXPECT_TRUE(editor->Action("actSave")->isEnabled());
  // A change that has not been saved does not yet count as an edit result.
  EXPECT_EQ(editor->EditResult(), erNoEdit);
  EXPECT_TRUE(editor->Save(false));
  EXPECT_EQ(editor->EditResult(), erChanged);
  // Reads the value back from the tree, so the check proves the apply reached the database.
  EXPECT_EQ(Stored(DemoID(200), "Nazwa"), "FV 9");
  EXPECT_TRUE(Errors.empty());
}

// Refusing the apply through the fixture's tree must leave the result at erNoEdit and the changes
// in edit, so a later save can still apply them.
TEST_F(EditorTest, AFailedApplyIsNotReportedAsAChange) {
  auto editor = Open(DemoID(200));
  Type(editor->Nazwa, "X");
  FTree->Fail = true;
  // The failure reaches the caller as the tree's exception; Save does not turn it into a return
  // value.
  EXPECT_THROW(editor->Save(false), OXNUpdateFailedException);
  EXPECT_EQ(editor->EditResult(), erNoEdit);
  EXPECT_TRUE(editor->Modified());  // the node stays in edit
  FTree->Fail = false;
  // Clearing Fail lets the same pending change be applied on the second try.
  EXPECT_TRUE(editor->Save(true));
  EXPECT_EQ(editor->EditResult(), erChanged);
}

// The answer turns false on a modification and again on a new node, and none of these calls shows
// a box.
TEST_F(EditorTest, CanBeClosedWithoutAskingExactlyWhenTheNodeIsNeitherNewNorModified) {
  auto editor = Open(DemoID(200));
  EXPECT_TRUE(editor->CanBeClosed(true));
  Type(editor->Nazwa, "Y");
  EXPECT_FALSE(editor->CanBeClosed(true));
  // Drops the typed change first, so the next false comes only from SetNew.
  editor->CancelUpdates(true);
  editor->SetNew(true);
  EXPECT_FALSE(editor->CanBeClosed(true));
  EXPECT_TRUE(Shown.empty());
}

// One close case: whether to type a change, the scripted answer, and what the window, the database
// and the result should show afterwards.
struct TCloseCase {
  const char* Name;
  bool Change;
  TButtons Answer;
  bool Closes;
  std::string Stored;
  TEditResult Result;
};

TEST_F(EditorTest, ClosingAsksOnlyAboutChangesAndFollowsTheAnswer) {
  const TCloseCase cases[] = {
      {"unchanged", false, btOK, true, "FV 1/2026", erNoEdit},
      {"cancel", true, btCancel, false, "FV 1/2026", erNoEdit},
      {"yes", true, btYes, true, "Nowa", erChanged},
      {"no", true, btNo, true, "Nowa", erCancel},  // the earlier case's save stays
  };
  // The cases share one database and run in order, so each case's expected stored value follows
  // from the cases before it.
  for (const TCloseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    auto editor = Open(DemoID(200));
    editor->show();
    if (c.Change) Type(editor->Nazwa, "Nowa");
    Answers = {c.Answer};
    // Asks, through the scripted prompt, only when there is a change.
    editor->CloseAsked();
    EXPECT_EQ(Shown.size(), c.Change ? 1u : 0u);
    if (c.Change) {
      EXPECT_EQ(Shown[0].Info, "Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?");
    }
    EXPECT_EQ(!editor->isVisible(), c.Closes);
    EXPECT_EQ(Stored(DemoID(200), "Nazwa"), c.Stored);
    EXPECT_EQ(editor->EditResult(), c.Result);
    // Lets the editor be destroyed at the end of the iteration without asking, and releases its
    // lock so the next case can edit the node again.
    editor->SetForceClose(true);
    editor->CancelUpdates(true);
  }
}

// Ctrl+Return saves and closes. Ctrl+A, which the line edit would take as select-all, also saves
// and closes. Esc on an unchanged node closes without a box.
TEST_F(EditorTest, KeysSaveAndCloseAndTheWindowsShortcutsWinOverTheEdits) {
  auto editor = Open(DemoID(201));
  editor->show();
  // Shortcuts only reach the active window, so each editor is made active before its keys are
  // sent.
  QApplication::setActiveWindow(editor.get());
  Type(editor->Nazwa, "Ctrl");
  QTest::keyClick(editor->Nazwa, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(editor->isVisible());
  // The closing key also stored the typed value.
  EXPECT_EQ(Stored(DemoID(201), "Nazwa"), "Ctrl");

  // Ctrl+A is the line edit's select-all, and the window's save and close: the window wins.
  auto second = Open(DemoID(202));
  second->show();
  QApplication::setActiveWindow(second.get());
  Type(second->Nazwa, "Skrot");
  QTest::keyClick(second->Nazwa, Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(Stored(DemoID(202), "Nazwa"), "Skrot");

  // Esc on an unchanged node closes without a question.
  auto third = Open(DemoID(203));
  third->show();
  QApplication::setActiveWindow(third.get());
  QTest::keyClick(third->Nazwa, Qt::Key_Escape);
  EXPECT_FALSE(third->isVisible());
  // An unchanged node closes on Esc without any box.
  EXPECT_TRUE(Shown.empty());
}

// The walk that builds the editor finds all 14 data controls. Binding hooks a dictionary only to a
// control whose set name exists.
TEST_F(EditorTest, TheBindingWalkFindsEveryControlAndHooksTheDictionaryEdits) {
  // The dictionaries file lives in the per-test directory, which the fixture removes on teardown.
  TAutoComplete dictionaries((FDir / "ac.txt").string());
  dictionaries.GetDataSet("Miasta")->Add("Warszawa", 1, false);
  {
    // The installation ends with this scope, so no later test sees these dictionaries.
    const TScopedInstall<TAutoComplete*> installed = InstallAutoComplete(&dictionaries);
    TDemoEditor editor(FTree.get(), nullptr);
    EXPECT_EQ(editor.OXNControls().size(), 14u);
    // No hooks exist before BindControls runs.
    EXPECT_EQ(editor.AutoCompleteHookCount(), 0);
    editor.Nazwa->SetOXNAutoCompleteSet("Miasta");
    // A set name with no dictionary; binding gives it no hook, so only Nazwa's counts.
    editor.Kontrahent->SetOXNAutoCompleteSet("Brak takiego");
    editor.BindControls();
    EXPECT_EQ(editor.AutoCompleteHookCount(), 1);
    // Nazwa comes first in the walk's order.
    EXPECT_EQ(editor.OXNControls().front(), static_cast<TOXNDataControlBase*>(editor.Nazwa));
  }
}

// An editor whose validation always fails and marks the error critical.
class TCriticalEditor : public TDemoEditor {
 public:
  using TDemoEditor::TDemoEditor;

 protected:
  bool ValidateData(std::string& msg) override {
    msg = "Brak nazwy.";
    SetCriticalError(true);
    return false;
  }
};

// A critical validation error stops Ctrl+Return from saving and closing. It shows the data-check
// box and stores nothing, but the controls keep writing into the node.
TEST_F(EditorTest, ACriticalValidationErrorKeepsTheWindowOpenAndWritesNothing) {
  TCriticalEditor editor(FTree.get(), nullptr);
  editor.Edit(DemoID(200), false, false);
  editor.show();
  QApplication::setActiveWindow(&editor);
  Type(editor.Nazwa, "Zla");
  QTest::keyClick(editor.Nazwa, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(editor.isVisible());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Header, "Błąd kontroli danych");
  EXPECT_EQ(Stored(DemoID(200), "Nazwa"), "FV 1/2026");
  // The controls still write after the failed save.
  Type(editor.Nazwa, "Dalej");
  // The node registered under the empty name holds the new text, although the database still holds
  // the old one.
  EXPECT_EQ(editor.GetNode("")->GetAnsiString("Nazwa"), "Dalej");
  // Force close and cancel release the lock without a question before the editor is destroyed.
  editor.SetForceClose(true);
  editor.CancelUpdates(true);
}

// The second editor cannot lock a node that the first one holds, so it opens read-only and waits.
// When the first editor cancels and releases the node, the second starts editing on its own.
TEST_F(EditorTest, ASecondEditorOfTheNodeIsReadOnlyUntilTheFirstReleasesIt) {
  auto first = Open(DemoID(200));
  auto second = Open(DemoID(200));
  EXPECT_FALSE(second->Editing());
  EXPECT_TRUE(second->EditDelayedAfterLockFailure());
  EXPECT_TRUE(second->Nazwa->isReadOnly());
  // The check box is disabled rather than read-only while the second editor waits.
  EXPECT_FALSE(second->Zaplacony->isEnabled());
  EXPECT_EQ(second->StatBar()->Hint(0), "Obiekt zablokowany przez Ciebie w innym oknie programu");
  EXPECT_EQ(second->StatBar()->ImageIndex(1), 25);
  first->CancelUpdates(true);
  EXPECT_TRUE(second->Editing());
  EXPECT_FALSE(second->Nazwa->isReadOnly());
  EXPECT_TRUE(second->Zaplacony->isEnabled());
  second->CancelUpdates(true);
}

// Closing the database cancels an auto-free editor's edit without asking. It drops its node sets
// and lets the editor delete itself on the next Flush.
TEST_F(EditorTest, ClosingTheDatabaseClosesTheEditorAndCancels) {
  QPointer<TDemoEditor> editor = new TDemoEditor(FTree.get(), nullptr);
  editor->SetAutoFree(true);
  editor->Edit(DemoID(200), false, false);
  Type(editor->Nazwa, "Porzucone");
  // The typed change is discarded, not saved or asked about.
  FTree->SendDBClosedNotification(false);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->EditResult(), erCancel);
  EXPECT_EQ(editor->NodeSetsCount(), 0);
  EXPECT_TRUE(Shown.empty());
  Flush();
  EXPECT_FALSE(editor);
}

// A set added as read-only is never locked and its control stays read-only. With AutoApplyUpdates
// off, changes to a node from a lent set stay in that set until the caller applies it.
TEST_F(EditorTest, ReadOnlyAndLentContextsAreNeitherLockedNorAppliedUnlessAsked) {
  auto contractors = Contractors();
  auto docs = Documents();
  TDemoEditor editor(FTree.get(), nullptr);
  editor.Lista->SetOXNNodeSetName("Kontrahenci");
  // The final true makes this set read-only, which the checks below rely on.
  editor.AddNodeSet("Kontrahenci", contractors.get(), true);
  // The edited node comes from the caller's docs set instead of a set the editor makes.
  editor.AddNode("", DemoID(200), false, docs.get());
  editor.SetAutoApplyUpdates(false);
  // BeginEdit must leave the read-only set's node unlocked.
  editor.BeginEdit();
  EXPECT_FALSE(contractors->IsLocked(DemoID(100)));
  EXPECT_TRUE(editor.Lista->GetReadOnly());
  editor.SetReadOnly(true);
  EXPECT_TRUE(editor.Nazwa->isReadOnly());
  // Clearing the editor's read-only flag frees Nazwa but not Lista, whose set stays read-only.
  editor.SetReadOnly(false);
  EXPECT_FALSE(editor.Nazwa->isReadOnly());
  EXPECT_TRUE(editor.Lista->GetReadOnly());  // its context is read-only
  // Nothing modified: nothing applied, the result stays, and the save still succeeds.
  EXPECT_TRUE(editor.Save(false));
  EXPECT_EQ(editor.EditResult(), erNoEdit);
  // A lent set without AutoApplyUpdates is the caller's to apply.
  Type(editor.Nazwa, "Pozyczony");
  // The save succeeds without applying, so the result stays erNoEdit and the database keeps the
  // old name until the caller applies docs.
  EXPECT_TRUE(editor.Save(false));
  EXPECT_EQ(editor.EditResult(), erNoEdit);
  EXPECT_EQ(Stored(DemoID(200), "Nazwa"), "FV 1/2026");
  docs->ApplyUpdates(true);
  EXPECT_EQ(Stored(DemoID(200), "Nazwa"), "Pozyczony");
}

// With AutoApplyUpdates off and a lent set, saving and closing leaves the change and its lock in
// the caller's set. Destroying the editor cancels none of it. A lent node without changes is still
// unlocked by the save.
TEST_F(EditorTest, SavingAndClosingLeavesTheLocksOfALentSetToTheCallerWhoAppliesIt) {
  auto docs = Documents();
  auto editor = std::make_unique<TDemoEditor>(FTree.get(), nullptr);
  editor->SetAutoApplyUpdates(false);
  editor->Edit(DemoID(200), docs.get(), false, false);
  Type(editor->Nazwa, "Od wywolujacego");
  // The action both saves and closes the window.
  editor->Action("actSaveAndClose")->trigger();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->EditResult(), erNoEdit);
  EXPECT_TRUE(docs->IsLocked(DemoID(200)));  // kept for the caller's apply
  // The editor is destroyed before the apply, so the apply works on the set alone.
  editor.reset();
  docs->ApplyUpdates(true);
  EXPECT_EQ(Stored(DemoID(200), "Nazwa"), "Od wywolujacego");
  EXPECT_FALSE(docs->IsLocked(DemoID(200)));
  // Saved with unlocking by a caller and then closed: closing cancels nothing of what was left.
  auto saved = std::make_unique<TDemoEditor>(FTree.get(), nullptr);
  saved->SetAutoApplyUpdates(false);
  saved->Edit(DemoID(202), docs.get(), false, false);
  Type(saved->Nazwa, "Zapisany");
  // The true argument asks the save to unlock.
  EXPECT_TRUE(saved->Save(true));
  saved->CloseAsked();
  EXPECT_FALSE(saved->isVisible());
  // The caller's apply after destruction still finds the change, so closing cancelled nothing.
  saved.reset();
  docs->ApplyUpdates(true);
  EXPECT_EQ(Stored(DemoID(202), "Nazwa"), "Zapisany");
  // A lent node without changes is unlocked by the save as before.
  TDemoEditor unchanged(FTree.get(), nullptr);
  unchanged.SetAutoApplyUpdates(false);
  unchanged.Edit(DemoID(201), docs.get(), false, false);
  EXPECT_TRUE(docs->IsLocked(DemoID(201)));
  // The node has no changes, so the save's unlock releases it at once.
  EXPECT_TRUE(unchanged.Save(true));
  EXPECT_FALSE(docs->IsLocked(DemoID(201)));
  EXPECT_TRUE(Errors.empty());
}

// The payer the books would give for the first document.
struct TFakePayer : IPayerContextSource {
  std::optional<TPayerContext> FindPayer(TBaseDBTree*, const TGUID& id) override {
    if (id != DemoID(200)) return std::nullopt;
    TPayerContext payer;
    payer.Nazwa = "Hurtownia Bałtyk";
    payer.Adres = "ul. Portowa 1, 80-001 Gdańsk";
    payer.BankNumerRachunku = "PL 10 1010";
    payer.NIP = "5261040828";
    // The office's name followed by three account numbers, one for each tax kind.
    payer.UrzadSkarbowy = TDaneUrzedu{"US Gdańsk", "CIT 1", "PIT 1", "VAT 1"};
    return payer;
  }
};

// An editor offering the payment order of its document's amount.
class TPaymentEditor : public TDemoEditor {
 public:
  // The flag turns on the payment action, which the test checks as visible.
  TPaymentEditor(TBaseDBTree* dbo, IPayerContextSource* payers) : TDemoEditor(dbo, nullptr), FPayers(payers) {
    SupportPaymentPrinting = true;
  }

 protected:
  // The base call makes or reuses the editor's order. This override fills it from the first node
  // and the fake payers, then shows it.
  void DoPrzelew() override {
    TDemoEditor::DoPrzelew();
    TPrzelewPodatkowy& order = *Przelew();
    order.PayerSource = FPayers;
    order.ContextID = FirstNode()->ID();
    // The form type decides the symbol and which office account receives the payment.
    order.SetTypFormularzaStr("tfppVAT7K");
    // The amount is converted from the node's currency value to a double.
    order.Kwota = FirstNode()->GetCurrency("Kwota").ToDouble();
    order.Rok = 2026;
    order.NumerOkresu1 = 1;
    ShowPrzelew();
  }

 private:
  IPayerContextSource* FPayers;
};

// A plain editor makes its order once, on its own tree, and reuses it. Without services, showing
// the order reports an error. With them, one form window receives the filled report.
TEST_F(EditorTest, ThePaymentOrderIsMadeOnceOnTheEditorsDatabaseAndShownInAFormWindow) {
  {
    TDemoEditor plain(FTree.get(), nullptr);
    EXPECT_EQ(plain.Przelew(), nullptr);
    plain.Action("actPrzelew")->trigger();
    ASSERT_NE(plain.Przelew(), nullptr);
    EXPECT_EQ(plain.Przelew()->Tree(), FTree.get());
    TPrzelewPodatkowy* first = plain.Przelew();
    plain.Action("actPrzelew")->trigger();
    // A second trigger reuses the same order object.
    EXPECT_EQ(plain.Przelew(), first);
  }
  // The catalogue scans the build's forms folder so the order can find its report.
  OXNFormReports catalogue;
  catalogue.SetFormsFolder(KALVOR_FORMS_DIR);
  catalogue.ScanReports();
  std::vector<std::pair<std::unique_ptr<OXNFormReportData>, std::string>> windows;
  TFakePayer payers;
  TPaymentEditor editor(FTree.get(), &payers);
  editor.Edit(DemoID(200), false, false);
  EXPECT_TRUE(editor.Action("actPrzelew")->isVisible());
  // With no services installed, ShowPrzelew reports through the barrier, which the fixture's
  // handler records in Errors.
  editor.Action("actPrzelew")->trigger();  // the program has installed no services
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "TNodeEdit.ShowPrzelew: no form catalogue installed.");
  {
    // Installs the catalogue and a sink that keeps each form and its caption. The installation
    // ends with the block.
    const TScopedInstall<TPaymentOrderServices> installed = TNodeEdit::InstallPaymentOrderServices(
        {&catalogue, [&windows](std::unique_ptr<OXNFormReportData> form, const std::string& caption) {
           windows.emplace_back(std::move(form), caption);
         }});
    editor.Action("actPrzelew")->trigger();
  }
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].second, "Przelew na podatek");
  OXNFormReportData& form = *windows[0].first;
  EXPECT_EQ(form.ReportID(), "PrzelewPodatki_2");
  // The 0.006 tolerance admits the amount rounded to two decimals: 123.46 is 0.0033 away.
  EXPECT_NEAR(form.Fields().GetCurrency("Kwota"), 123.4567, 0.006);
  // The payer's name and address are joined with a comma and a space.
  EXPECT_EQ(form.Fields().GetString("NazwaZleceniodawcy1"), "Hurtownia Bałtyk, ul. Portowa 1, 80-001 Gdańsk");
  EXPECT_EQ(form.Fields().GetString("NazwaOdbiorcy"), "US Gdańsk");
  // With the VAT form type the receiving account is the office's third account, "VAT 1".
  EXPECT_EQ(form.Fields().GetString("RachunekOdbiorcy"), "VAT 1");
  EXPECT_EQ(form.Fields().GetString("SymbolFormularza"), "VAT-7K");
  // The ID field carries the payer's NIP.
  EXPECT_EQ(form.Fields().GetString("ID"), "5261040828");
  // The second trigger added no error.
  EXPECT_EQ(Errors.size(), 1u);
  editor.SetForceClose(true);
  editor.CancelUpdates(true);
}

// An editor that creates a TUIDok named "nowy" under the given parent, moves it into the set and
// gives it a default name.
class TNewDocEditor : public TDemoEditor {
 public:
  using TDemoEditor::TDemoEditor;

 protected:
  TNode* CreateNewNode(TNode* parent, TNodeSet* nodeSet) override {
    TDemoEditor::CreateNewNode(parent, nodeSet);
    TNode* node = TNode::Create(TUIDok::StaticClass(), *nodeSet, nullptr, "nowy", parent);
    // Moves the node to the set so the editor finds it as its node.
    nodeSet->Move(node->ID());
    return node;
  }
  void InitNewNode(TNode* node) override { node->SetAnsiString("Nazwa", "Nowy dokument"); }
};

// A new node cannot close without a question, even with no edits. Answering Yes applies it, clears
// New and adds one document to the parent.
TEST_F(EditorTest, ANewNodeAlwaysAsksBeforeClosingAndIsAppliedOnYes) {
  TNewDocEditor editor(FTree.get(), nullptr);
  editor.CreateNew(FTree->GetNode(DemoID(2)), false, false);
  EXPECT_TRUE(editor.New());
  EXPECT_EQ(editor.Nazwa->text().toStdString(), "Nowy dokument");
  EXPECT_FALSE(editor.CanBeClosed(true));
  // The queued Yes answers the editor's close question.
  Answers = {btYes};
  editor.CloseAsked();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Header, "Zamykanie edytora");
  EXPECT_EQ(editor.EditResult(), erChanged);
  EXPECT_FALSE(editor.New());
  auto docs = Documents();
  // A fresh set reads the parent's children from the tree, so the count proves the new node was
  // applied.
  EXPECT_EQ(docs->Count(), kDemoDocuments + 1);
}

// The nullptr installation stands in for the fixture's handler during the test, so the barrier
// shows its own error box. The text is escaped for HTML, and Guarded returns false only when the
// call threw.
TEST_F(WindowsTest, TheBarrierShowsTheErrorBoxWithTheMessageAsTextAndHelpOpensItsPage) {
  const TScopedInstall<UIBridge::TErrorHandler> standard = UIBridge::InstallErrorHandler(nullptr);
  QWidget w;
  EXPECT_FALSE(UIBridge::Guarded(&w, [] { throw Exception("Plik <a.txt> & b"); }));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Header, "Błąd");
  EXPECT_EQ(Shown[0].Info, "Plik &lt;a.txt&gt; &amp; b");
  EXPECT_TRUE(UIBridge::Guarded(&w, [] {}));
  // The help handler records the context it receives. The editor's help action must pass 12.
  int page = 0;
  const TScopedInstall<UIBridge::THelpHandler> help =
      UIBridge::InstallHelpHandler([&page](int context) { page = context; });
  TDemoEditor editor(FTree.get(), nullptr);
  editor.Action("actHelp")->trigger();
  EXPECT_EQ(page, 12);
}

// ---- the node inspector ---------------------------------------------------------------------------------

TEST_F(WindowsTest, InspectorShowsCategoriesAndWritesOnlyWhenTheTemplateAllows) {
  auto docs = Documents();
  TOXNInspector inspector;
  // A default template does not show data, so the inspector is disabled and empty.
  TInspectorTemplate hidden;
  const TGUID id = DemoID(201);
  inspector.ShowNode(&id, docs.get(), &hidden);
  EXPECT_FALSE(inspector.isEnabled());
  EXPECT_EQ(inspector.topLevelItemCount(), 0);

  TInspectorTemplate listed;
  listed.DataInspectorShow = true;
  // The props are listed out of category order; the inspector groups the rows into two categories.
  listed.DataInspectorProps = {"Rodzaj", "Brak", "Nazwa", "Zaplacony"};
  inspector.ShowNode(&id, docs.get(), &listed);
  ASSERT_EQ(inspector.topLevelItemCount(), 2);  // "Dokument", then "Kwoty"
  EXPECT_EQ(inspector.topLevelItem(0)->text(0).toStdString(), "Dokument");
  EXPECT_EQ(inspector.topLevelItem(0)->child(0)->text(1).toStdString(), "Korekta");
  EXPECT_EQ(inspector.topLevelItem(1)->child(0)->text(1).toStdString(), "Nie");
  // The template is read-only by default, so the edit is ignored.
  inspector.EditValue(inspector.FindRow("Rodzaj"), "Paragon");  // read-only: nothing
  // The value 1 is "Korekta", the second of the choices listed below.
  EXPECT_EQ(docs->Get(id)->GetEnum("Rodzaj"), 1);

  listed.DataInspectorReadOnly = false;
  inspector.ShowNode(&id, docs.get(), &listed);
  OXNInspectorPropData* rodzaj = inspector.DataOf(inspector.FindRow("Rodzaj"));
  ASSERT_NE(rodzaj, nullptr);
  EXPECT_EQ(rodzaj->Choices(), (std::vector<std::string>{"Faktura", "Korekta", "Paragon", "Nota księgowa"}));
  // Editing a writable row locks the node until ApplyUpdates stores the value and unlocks it.
  inspector.EditValue(inspector.FindRow("Rodzaj"), "Nota księgowa");
  EXPECT_TRUE(docs->IsLocked(id));
  inspector.ApplyUpdates();
  EXPECT_FALSE(docs->IsLocked(id));
  EXPECT_EQ(Stored(id, "Rodzaj"), "Nota księgowa");

  // A node locked elsewhere refuses the change.
  RemoteLock(DemoID(202));
  const TGUID locked = DemoID(202);
  inspector.ShowNode(&locked, docs.get(), &listed);
  EXPECT_ANY_THROW(inspector.EditValue(inspector.FindRow("Nazwa"), "Nie wolno"));
  EXPECT_EQ(Stored(locked, "Nazwa"), "FV 3/2026");
}

TEST_F(WindowsTest, InspectorBooleanRowShowsTakAndNie) {
  // An item without property data throws instead of showing a value.
  EXPECT_THROW(OXNInspectorBooleanItem(nullptr).DisplayValue(), OXNException);
  auto docs = Documents();
  TOXNInspector inspector;
  TInspectorTemplate tmpl;
  tmpl.DataInspectorShow = true;
  tmpl.DataInspectorReadOnly = false;
  tmpl.DataInspectorProps = {"Zaplacony"};
  const TGUID id = DemoID(201);
  inspector.ShowNode(&id, docs.get(), &tmpl);
  QTreeWidgetItem* row = inspector.topLevelItem(0)->child(0);
  OXNInspectorPropData* data = inspector.DataOf(row);
  ASSERT_NE(data, nullptr);
  OXNInspectorBooleanItem item(data);
  EXPECT_EQ(item.Choices(), (std::vector<std::string>{"Tak", "Nie"}));
  EXPECT_EQ(item.DisplayValue(), "Nie");
  // Editing through the inspector updates the row's text and the node's boolean.
  inspector.EditValue(row, "Tak");
  EXPECT_EQ(row->text(1).toStdString(), "Tak");
  EXPECT_TRUE(docs->Get(id)->GetBoolean("Zaplacony"));
  // Only "Tak" means True, so any other text reads back as "Nie".
  item.SetDisplayValue("cokolwiek");  // any other text: False
  EXPECT_EQ(item.DisplayValue(), "Nie");
  // Applies the change so the lock is released before teardown.
  inspector.ApplyUpdates();
}

// The changes of a node the tree view never leaves are applied when the focus leaves the inspector and when
// its window closes, not kept pending and locked.
TEST_F(WindowsTest, InspectorAppliesItsChangesWhenTheFocusLeavesAndWhenItsWindowCloses) {
  // One way to leave the inspector after an edit: the focus moving elsewhere, or the window
  // closing.
  struct Case {
    const char* name;
    std::function<void(QWidget& window, QLineEdit& other)> leave;
  };
  const Case cases[] = {
      {"the focus moves to another control", [](QWidget&, QLineEdit& other) { other.setFocus(); }},
      {"the window closes", [](QWidget& window, QLineEdit&) { window.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto docs = Documents();
    QWidget window;
    // The layout takes ownership of both widgets, which are destroyed with the window at the end
    // of each case.
    auto* layout = new QVBoxLayout(&window);
    auto* inspector = new TOXNInspector;
    auto* other = new QLineEdit;
    layout->addWidget(inspector);
    layout->addWidget(other);
    TInspectorTemplate tmpl;
    tmpl.DataInspectorShow = true;
    tmpl.DataInspectorReadOnly = false;
    tmpl.DataInspectorProps = {"Zaplacony", "Nazwa"};
    const TGUID id = DemoID(201);
    inspector->ShowNode(&id, docs.get(), &tmpl);
    window.show();
    QApplication::setActiveWindow(&window);
    // The inspector must hold the focus first, or moving the focus away would not be a leave.
    inspector->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(inspector->hasFocus());
    inspector->EditValue(inspector->FindRow("Nazwa"), "FV 2/2026 po zmianie");
    EXPECT_TRUE(docs->IsLocked(id));
    // Whichever way it leaves, the pending edit must be applied and its lock released.
    c.leave(window, *other);
    QApplication::processEvents();
    EXPECT_FALSE(docs->IsLocked(id));
    EXPECT_EQ(Stored(id, "Nazwa"), "FV 2/2026 po zmianie");
  }
}

// ---- pictures -------------------------------------------------------------------------------------------

TEST_F(WindowsTest, TheDemonstrationLooksAsItsReferences) {
  // The reference folder comes from the build.
  const char* folder = KALVOR_UI_REFERENCES;
  const std::pair<const char*, QImage> pictures[] = {
      {"messagebox.png", RenderMessageBox()},
      {"updatefailed.png", RenderUpdateFailedBox()},
      {"editor.png", RenderEditor(FTree.get())},
      {"inspector.png", RenderInspector(FTree.get())},
      {"explorer.png", RenderExplorerTree(FTree.get())},
      {"filter.png", RenderFilterForm()},
      {"explorerwindow.png", RenderExplorerWindow(FTree.get())},
      {"explorerpopup.png", RenderExplorerPopup(FTree.get())},
      {"config.png", RenderConfigForm((FDir / "config").string())},
      {"newform.png", RenderNewFormDialog(FTree.get())},
      {"dictionaries.png", RenderDictionariesEditor()},
      {"about.png", RenderAboutBox()},
      {"storagepath.png", RenderLocalStoragePathDialog()},
  };
  // Each rendered picture is compared with its stored reference, then checked against the laptop's
  // work area with the window frame added.
  for (const auto& [name, image] : pictures) {
    const QImage reference(QString::fromUtf8(folder) + "/" + name);
    ASSERT_FALSE(reference.isNull()) << name;
    // Pictures may differ by less than 0.02 in the measure ImageDifference computes.
    EXPECT_LT(ImageDifference(image, reference), 0.02) << name;
    // Each window fits a laptop's screen with its frame.
    EXPECT_LE(image.width() + testing::kWindowFrame.width(), testing::kLaptopWorkArea.width()) << name;
    EXPECT_LE(image.height() + testing::kWindowFrame.height(), testing::kLaptopWorkArea.height()) << name;
    // Setting the variable saves the rendered pictures to that folder, for example to make new
    // references.
    if (const char* out = std::getenv("KALVOR_UI_SNAPSHOTS")) image.save(QString::fromUtf8(out) + "/" + name);
  }
}

}  // namespace
}  // namespace kv
