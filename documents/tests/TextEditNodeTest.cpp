// The rich-text editor on stored text documents (offscreen) over a page file holding a section "Teksty"
// with an HTML text and an older RTF text: opening shows the text, Zapisz writes it into the node,
// "Jako nowy dokument" leaves the stored node as it was and goes on with the copy, a new text is saved
// through "Zapisz dokument" without the mode choice, and the close question keeps, drops or saves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <fstream>
#include <sstream>

#include "documents/DocumentBoxes.h"
#include "documents/core/TextEditRules.h"
#include "documents/TextEditFrm.h"
#include "documents/TextSaveFrm.h"
#include "forms/tests/FormsFixture.h"
#include "nodesets/NodeSet.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {
namespace {

class TextEditNodeTest : public test::FormsDatabaseTest {
 protected:
  // Builds one folder "Teksty" holding an HTML text and an RTF text, stores both, then routes
  // every message box to a handler that records what it was asked and answers with Answer.
  void SetUp() override {
    FormsDatabaseTest::SetUp();
    RegisterArchiveNodeClasses();
    // Every set that TextsSet opens later reads the children of this folder.
    TNode* texts = TNode::CreateAndApply(test::TTestFolder::StaticClass(), *FTree, "Teksty", nullptr);
    FTextsID = texts->ID();
    auto set = TextsSet();
    FHtmlID = AddText(*set, "Umowa", "Opis umowy", "<p>Treść umowy</p>");
    FRtfID = AddText(*set, "Stara notatka", "", "{\\rtf1\\ansi Stary tekst}");
    // Both texts are added to one set and written by this single apply, so sets opened later by
    // TextsSet find them.
    set->ApplyUpdates(true);
    // Each box is recorded as "caption: text", so a test can compare the exact question. The reply
    // is whatever Answer holds when the box appears.
    FBoxes = InstallDocumentBoxHandler([this](TDocumentBox, const std::string& text, const std::string& caption) {
      Boxes.push_back(caption + ": " + text);
      return Answer;
    });
  }
  void TearDown() override {
    // The window goes before FSet because Open handed it that set through SetNodeSet. The box
    // handler is removed before the base fixture is torn down.
    FWindow.reset();
    FSet.reset();
    FBoxes.Reset();
    FormsDatabaseTest::TearDown();
  }

  static TGUID AddText(TNodeSet& set, const std::string& title, const std::string& description,
                       const std::string& content) {
    // The node is created inside the given set only, and nothing is stored until the caller
    // applies the set.
    auto* text = static_cast<OXNTextNode*>(TNode::Create(OXNTextNode::StaticClass(), &set, nullptr));
    text->SetTitle(title);
    text->SetDescription(description);
    text->SetTextContent(content);
    return text->ID();
  }
  // Each call opens a fresh set of the folder's children, and the caller owns it.
  std::unique_ptr<TNodeSet> TextsSet() { return TNodeSet::CreateChildren(FTree.get(), FTextsID); }

  // The window on the stored text with that ID (a new text when the ID is empty), shown.
  TTextEditForm& Open(const TGUID& id) {
    FSet = TextsSet();
    FWindow = std::make_unique<TTextEditForm>(FTree.get(), nullptr, false, true);
    FWindow->SetNodeSet(FSet.get(), false);
    // An empty ID makes a new, unsaved text in FSet. Any other ID fetches the stored node from the
    // same set the window was given.
    OXNTextNode* text = id.IsEmpty() ? static_cast<OXNTextNode*>(TNode::Create(OXNTextNode::StaticClass(), FSet.get(), nullptr))
                                     : static_cast<OXNTextNode*>(FSet->Get(id));
    FWindow->SetNewText(id.IsEmpty());
    FWindow->SetText(text);
    FWindow->Show();
    return *FWindow;
  }
  // Types at the end of the text.
  static void Type(TTextEditForm& window, const QString& text) {
    // Inserting through a copy of the editor's cursor changes the document and marks it modified,
    // like real typing. CanBeClosed and the close question react to that flag.
    QTextCursor cursor = window.Editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
  }
  // Closes the window and the set, then reads the stored texts from the page file opened anew.
  struct TStored {
    std::string Title, Description, Text;
  };
  std::vector<TStored> ReopenAndRead() {
    // The window and the set are released first, and the page file is then opened anew. The result
    // therefore shows what was written to the file, not what the open set still holds.
    FWindow.reset();
    FSet.reset();
    FormsDatabaseTest::Open();
    std::vector<TStored> stored;
    auto set = TextsSet();
    for (int i = 0; i < set->Count(); ++i) {
      // Visible nodes of any other class are skipped.
      auto* text = dynamic_cast<OXNTextNode*>(set->GetVisibleNode(i));
      // The stored content goes through fromHtml to plain text, so rows compare readable text
      // rather than markup.
      if (text) stored.push_back({text->FTitle, text->FDescription, QTextDocumentFragment::fromHtml(QString::fromStdString(text->TextContent())).toPlainText().toStdString()});
    }
    return stored;
  }
  const TStored* Find(const std::vector<TStored>& stored, const std::string& title) {
    for (const TStored& s : stored)
      if (s.Title == title) return &s;
    // Returns the first text with that title, or nullptr. Callers ASSERT on the result before
    // dereferencing it.
    return nullptr;
  }
  // The save dialog's answer: the description typed and the mode chosen (true: as a new document).
  TScopedInstall<OXNForm::TModalHook> AnswerSaveDialog(const std::string& description, bool asNew,
                                                       bool* modeShown = nullptr) {
    // The hook copies description, asNew and the modeShown pointer, so the pointed-to flag must
    // outlive the save. A modal form that is not the save dialog makes the reference dynamic_cast
    // throw std::bad_cast.
    return OXNForm::InstallModalHook([=, this](OXNForm& form) {
      auto& dialog = dynamic_cast<TTextSaveForm&>(form);
      ++SaveDialogs;
      // isVisibleTo(&dialog) tells whether the mode group belongs to the dialog's visible layout,
      // so it can be checked before the dialog is ever shown on screen.
      if (modeShown) *modeShown = dialog.ModeGroup()->isVisibleTo(&dialog);
      dialog.Description()->setText(QString::fromStdString(description));
      (asNew ? dialog.AsNewDocument() : dialog.DescriptionOnly())->setChecked(true);
      dialog.SaveButton()->click();
    });
  }

  TGUID FTextsID, FHtmlID, FRtfID;
  std::unique_ptr<TNodeSet> FSet;
  std::unique_ptr<TTextEditForm> FWindow;
  TScopedInstall<TDocumentBoxHandler> FBoxes;
  std::vector<std::string> Boxes;
  // kBoxNo by default, so an unexpected close question drops changes rather than blocking the
  // test.
  int Answer = kBoxNo;
  // Counts every save dialog the hook answered. Tests use it to tell a direct Zapisz from a save
  // through the dialog.
  int SaveDialogs = 0;
};

TEST_F(TextEditNodeTest, OpensTheStoredTextUnmodifiedWithItsTitleAsCaption) {
  struct Case {
    TGUID ID;
    const char* Caption;
    const char* Text;
  };
  // The same checks run over the HTML text and the RTF text. Each Open replaces the previous row's
  // window and set.
  for (const Case& c : {Case{FHtmlID, "Umowa", "Treść umowy"}, Case{FRtfID, "Stara notatka", "Stary tekst"}}) {
    TTextEditForm& window = Open(c.ID);
    EXPECT_FALSE(window.FileEdit());
    EXPECT_EQ(window.windowTitle().toStdString(), c.Caption);
    EXPECT_EQ(window.Editor()->toPlainText().trimmed().toStdString(), c.Text);
    EXPECT_FALSE(window.Editor()->document()->isModified());
    EXPECT_TRUE(window.CanBeClosed(true)) << c.Caption;  // nothing changed: no question
    window.close();
    EXPECT_TRUE(Boxes.empty());
  }
}

TEST_F(TextEditNodeTest, ZapiszWritesTheTextIntoTheStoredNodeWithoutADialog) {
  TTextEditForm& window = Open(FHtmlID);
  Type(window, " i aneks");
  // After typing, this reports false, unlike the unmodified texts in the previous test.
  EXPECT_FALSE(window.CanBeClosed(true));
  ASSERT_TRUE(window.Save(false));
  EXPECT_EQ(SaveDialogs, 0);
  EXPECT_FALSE(window.Editor()->document()->isModified());
  EXPECT_EQ(window.TextID(), FHtmlID);
  EXPECT_TRUE(FSet->IsLocked(FHtmlID));  // still being edited
  window.close();
  // A fresh set no longer sees the lock once the window has closed.
  EXPECT_FALSE(TextsSet()->IsLocked(FHtmlID));  // closing releases the lock
  std::vector<TStored> stored = ReopenAndRead();
  // Still two texts: Zapisz rewrote the existing node instead of adding one.
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(Find(stored, "Umowa"));
  EXPECT_EQ(Find(stored, "Umowa")->Text, "Treść umowy i aneks");
}

TEST_F(TextEditNodeTest, SavingAsANewDocumentLeavesTheStoredNodeAsItWas) {
  TTextEditForm& window = Open(FHtmlID);
  Type(window, " - wersja 2");
  auto hook = AnswerSaveDialog("Umowa v2", true);
  ASSERT_TRUE(window.Save(true));
  EXPECT_EQ(SaveDialogs, 1);
  EXPECT_NE(window.TextID(), FHtmlID);  // the window goes on with the copy
  // The dialog's description ends up as the new node's title. The copy keeps the original's
  // Description, "Opis umowy", as the checks below show.
  EXPECT_EQ(window.windowTitle().toStdString(), "Umowa v2");
  EXPECT_FALSE(FSet->IsLocked(FHtmlID));
  Type(window, "!");
  // From here on, Save(false) writes the copy without a dialog, so SaveDialogs stays at 1.
  ASSERT_TRUE(window.Save(false));  // Zapisz now writes the copy
  EXPECT_EQ(SaveDialogs, 1);
  std::vector<TStored> stored = ReopenAndRead();
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_TRUE(Find(stored, "Umowa"));
  EXPECT_EQ(Find(stored, "Umowa")->Text, "Treść umowy");
  EXPECT_EQ(Find(stored, "Umowa")->Description, "Opis umowy");
  ASSERT_TRUE(Find(stored, "Umowa v2"));
  EXPECT_EQ(Find(stored, "Umowa v2")->Text, "Treść umowy - wersja 2!");
  EXPECT_EQ(Find(stored, "Umowa v2")->Description, "Opis umowy");
}

TEST_F(TextEditNodeTest, ChangingOnlyTheDescriptionSavesIntoTheSameNode) {
  TTextEditForm& window = Open(FHtmlID);
  auto hook = AnswerSaveDialog("Umowa najmu", false);
  // Nothing is typed. With DescriptionOnly checked, the dialog only renames the same node from
  // "Umowa" to "Umowa najmu".
  ASSERT_TRUE(window.Save(true));
  EXPECT_EQ(window.TextID(), FHtmlID);
  std::vector<TStored> stored = ReopenAndRead();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(Find(stored, "Umowa najmu"));
  EXPECT_FALSE(Find(stored, "Umowa"));
}

TEST_F(TextEditNodeTest, ANewTextIsSavedThroughTheDialogWithoutTheModeChoice) {
  TTextEditForm& window = Open(TGUID{});
  EXPECT_EQ(window.windowTitle().toStdString(), "Nowy dokument");
  Type(window, "Notatka z rozmowy");
  // It starts true, so the check below fails if the hook never ran.
  bool modeShown = true;
  auto hook = AnswerSaveDialog("Rozmowa", true, &modeShown);
  // A new text has no node to write into, so even Save(false) goes through the dialog. The hook
  // reports that the mode group was hidden.
  ASSERT_TRUE(window.Save(false));
  EXPECT_FALSE(modeShown);
  EXPECT_FALSE(window.NewText());
  std::vector<TStored> stored = ReopenAndRead();
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_TRUE(Find(stored, "Rozmowa"));
  EXPECT_EQ(Find(stored, "Rozmowa")->Text, "Notatka z rozmowy");
}

TEST_F(TextEditNodeTest, TheCloseQuestionKeepsDropsOrSaves) {
  struct Case {
    bool NewText;
    int Answer;
    bool Closes;
    size_t StoredTexts;
    const char* UmowaText;
    const char* Question;
  };
  // Cancel keeps the window open and the text unchanged. No closes it and drops the typed ".". Yes
  // saves it into "Umowa". A new text answered No is never stored, so two texts remain.
  const Case cases[] = {
      {false, kBoxCancel, false, 2, "Treść umowy", kCloseChangedText},
      {false, kBoxNo, true, 2, "Treść umowy", kCloseChangedText},
      {false, kBoxYes, true, 2, "Treść umowy.", kCloseChangedText},
      {true, kBoxNo, true, 2, "Treść umowy", kCloseNewText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Answer) + (c.NewText ? " new" : " stored"));
    TTextEditForm& window = Open(c.NewText ? TGUID{} : FHtmlID);
    Type(window, ".");
    // Cleared after Open and typing, so the single recorded box is the close question.
    Boxes.clear();
    Answer = c.Answer;
    // QWidget::close returns whether the window actually closed.
    EXPECT_EQ(window.close(), c.Closes);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], std::string(kCloseCaption) + ": " + c.Question);
    if (!c.Closes) {
      // After Cancel the window stays open. Force close skips the question so that ReopenAndRead
      // can release it.
      window.SetForceClose(true);
      window.close();
    }
    std::vector<TStored> stored = ReopenAndRead();
    EXPECT_EQ(stored.size(), c.StoredTexts);
    ASSERT_TRUE(Find(stored, "Umowa"));
    EXPECT_EQ(Find(stored, "Umowa")->Text, c.UmowaText);
    if (c.Answer == kBoxYes) {  // back to the stored text for the next row
      auto set = TextsSet();
      // Restores the original content so that the next row again starts from "Treść umowy".
      static_cast<OXNTextNode*>(set->BeginEdit(FHtmlID))->SetTextContent("<p>Treść umowy</p>");
      set->ApplyUpdates(true);
    }
  }
}

TEST_F(TextEditNodeTest, EditTextMakesANewTextInTheSetItIsGivenAndFreesTheSet) {
  // release() gives up the test's ownership of the set; the test never deletes it.
  TTextEditForm* window = TTextEditForm::EditText(FTree.get(), nullptr, TextsSet().release(), true, true, true);
  ASSERT_TRUE(window->Text());
  EXPECT_TRUE(window->NewText());
  EXPECT_EQ(window->NodeSet()->CurrentNodeID(), window->TextID());
  EXPECT_TRUE(window->isVisible());
  window->close();  // nothing typed: no question; the new text is dropped and the window freed
  // Runs pending deleteLater deletions, so the window is destroyed before the page file is
  // reopened.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Boxes.empty());
  // Two texts: the untouched new text was dropped, not stored.
  EXPECT_EQ(ReopenAndRead().size(), 2u);
}

TEST_F(TextEditNodeTest, ZapiszDoPlikuWritesACopyAndTheTextStaysTheNodes) {
  TTextEditForm& window = Open(FHtmlID);
  Type(window, " (kopia)");
  const std::string file = FFolder.File("umowa.htm");
  // The file-name prompt is replaced by a fixed path inside the test folder.
  window.AskFileName = [&](bool) { return QString::fromStdString(file); };
  ASSERT_TRUE(window.SaveToFile(false));
  std::ifstream in(file);
  std::stringstream bytes;
  // Reads the whole written file into one string so the typed text can be searched for.
  bytes << in.rdbuf();
  EXPECT_NE(bytes.str().find("(kopia)"), std::string::npos);
  // An empty FileName means the window still edits the stored node, not the file.
  EXPECT_TRUE(window.FileName().empty());
  EXPECT_TRUE(window.Editor()->document()->isModified());  // the node is not saved yet
}

}  // namespace
}  // namespace kv
