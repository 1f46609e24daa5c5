/*
 * Drives the text editor window through saving, closing, links, printing, paragraph formatting,
 * replacing, inserting pictures and objects, and undo hints, checking each result against file
 * contents, the editor's document or the recorded message boxes. Each test writes its input into
 * the fixture's directory and opens it through Open, which loads the file and installs a name
 * callback in place of the save dialog. The paragraph, picture-name and URL-opening steps are
 * replaced the same way through AskParagraph, AskPictureName and OpenUrl, so the tests choose
 * every answer. Message texts are read from the fixture's Boxes, and the answer to a question is
 * set through Answer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QTest>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <QTextEdit>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "documents/DocumentBoxes.h"
#include "documents/tests/DocumentWindowFixture.h"
#include "documents/ParagraphFormatFormU.h"
#include "documents/TextEditFrm.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace kv {
namespace {

class TextEditFormTest : public testing::DocumentWindowTest {
 protected:
  TextEditFormTest() : DocumentWindowTest("kv-textedit-") {}
  // Binary mode keeps the bytes exactly as given, so exact comparisons such as the plain-text "\n"
  // check are not affected by newline translation.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The callback is installed after LoadFromFile, so loading never consults it; each later save
  // that needs a name increments Asked and receives AskedName.
  std::unique_ptr<TTextEditForm> Open(const std::string& name) {
    auto form = std::make_unique<TTextEditForm>(nullptr, nullptr, false, false);
    form->SetCaptionPrefix("Instrukcja");
    form->SetFileName(File(name));
    form->LoadFromFile(File(name));
    // The tests treat an empty AskedName as a cancelled dialog.
    form->AskFileName = [this](bool) {
      ++Asked;
      return QString::fromStdString(AskedName);
    };
    return form;
  }

  // Counts name requests, so a test can tell a plain save from one that had to ask.
  int Asked = 0;
  std::string AskedName;
};

TEST_F(TextEditFormTest, AnOpenedFileIsUnmodifiedAndZapiszWritesItWithoutADialog) {
  Write("notatka.htm", "<html><body><p>Pierwszy <b>akapit</b></p></body></html>");
  auto form = Open("notatka.htm");
  EXPECT_EQ(form->windowTitle().toStdString(), "Instrukcja (" + File("notatka.htm") + ")");
  // A freshly loaded document starts unmodified, which is why the first CanBeClosed(false) shows
  // no box.
  EXPECT_FALSE(form->Editor()->document()->isModified());
  EXPECT_TRUE(form->CanBeClosed(false));
  EXPECT_TRUE(Boxes.empty()) << "closing without changes asks nothing";
  form->Editor()->append("Drugi akapit");
  EXPECT_FALSE(form->CanBeClosed(true));
  // Save(false) reuses the loaded name, so Asked stays 0.
  EXPECT_TRUE(form->Save(false));
  EXPECT_EQ(Asked, 0);
  EXPECT_NE(Read("notatka.htm").find("Drugi akapit"), std::string::npos);
  // Qt's HTML export writes the bold run as a font-weight style, so finding it shows the .htm file
  // was saved as HTML rather than plain text.
  EXPECT_NE(Read("notatka.htm").find("font-weight"), std::string::npos) << "kept as HTML";
  AskedName = File("kopia.txt");
  EXPECT_TRUE(form->Save(true));
  EXPECT_EQ(Asked, 1) << "Zapisz jako... always asks";
  // Saving under a .txt name drops the markup: the two paragraphs are joined by a single "\n" with
  // no trailing newline, and FileName switches to the new file.
  EXPECT_EQ(Read("kopia.txt"), "Pierwszy akapit\nDrugi akapit");
  EXPECT_EQ(form->FileName(), File("kopia.txt"));
}

TEST_F(TextEditFormTest, AnRtfFileOpensAsPlainTextAndIsNeverOverwrittenWithHtml) {
  Write("pit37.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0 Pouczenie\\par Druga linia\\par}");
  auto form = Open("pit37.rtf");
  // The RTF markup is converted on load, so the visible text starts with the first word rather
  // than with control words.
  EXPECT_EQ(form->Editor()->toPlainText().toStdString().substr(0, 9), "Pouczenie");
  EXPECT_NE(form->Editor()->toPlainText().toStdString().find("Druga linia"), std::string::npos);
  form->Editor()->append("x");
  AskedName = "";
  // Even a plain save asks for a name for an RTF file; the empty answer makes Save fail, and the
  // original file still begins with the RTF header.
  EXPECT_FALSE(form->Save(false)) << "a cancelled dialog";
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Read("pit37.rtf").substr(0, 5), "{\\rtf");
}

TEST_F(TextEditFormTest, AFailedWriteShowsItsBoxAndKeepsTheWindow) {
  Write("a.txt", "abc");
  auto form = Open("a.txt");
  form->Editor()->append("d");
  AskedName = File("brak/folder/b.txt");
  // The directory does not exist, so the write fails, one error box is shown and FileName keeps
  // the old name.
  EXPECT_FALSE(form->Save(true));
  // The entries these tests expect read as a caption, a colon and the message text.
  EXPECT_EQ(Boxes, std::vector<std::string>{"Błąd.: Wystąpił błąd podczas zapisywania pliku."});
  EXPECT_EQ(form->FileName(), File("a.txt"));
  // The close question: Anuluj keeps the window, Nie closes without saving.
  Boxes.clear();
  Answer = kBoxCancel;
  EXPECT_FALSE(form->CanBeClosed(false));
  Answer = kBoxNo;
  // Answering Nie lets the window close without writing, so a.txt still holds "abc".
  EXPECT_TRUE(form->CanBeClosed(false));
  EXPECT_EQ(Boxes.back(), "Zamykanie dokumentu: Dokument został zmieniony, czy zapisać zmiany przed zamknięciem?");
  EXPECT_EQ(Read("a.txt"), "abc");
}

TEST_F(TextEditFormTest, LinksOpenOnlyForWebAndMailAndTheTextPrintsToPdf) {
  Write("a.htm", "<p>Zobacz <a href=\"https://www.podatki.gov.pl\">stronę</a></p>");
  auto form = Open("a.htm");
  std::vector<std::string> opened;
  form->OpenUrl = [&](const QString& url) { opened.push_back(url.toStdString()); };
  // Only web and mail addresses are passed to OpenUrl; the file URL returns false and never
  // reaches the callback.
  EXPECT_TRUE(form->OpenLink("https://www.podatki.gov.pl"));
  EXPECT_FALSE(form->OpenLink("file:///etc/passwd"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.podatki.gov.pl"});
  // The text "Zobacz stronę" is 13 characters; 13 / 1024 is about 0.0127, shown with two decimals
  // and a decimal comma.
  EXPECT_EQ(form->SizeStatus().toStdString(), "Rozmiar: 0,01 KB");  // 13 characters

  form->Print(QString::fromStdString(File("druk.pdf")));
  // The streamed message is evaluated only on failure, that is when Boxes is non-empty, so front()
  // is valid there.
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  std::array<char, 4096> buffer{};
  std::string text;
  // The PDF is checked by extracting its text with pdftotext; if that tool cannot run, text stays
  // empty and the check below fails and shows the empty output.
  if (FILE* pipe = popen(("pdftotext '" + File("druk.pdf") + "' - 2>/dev/null").c_str(), "r")) {
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    pclose(pipe);
  }
  EXPECT_NE(text.find("Zobacz"), std::string::npos) << text;
}

TEST_F(TextEditFormTest, TheParagraphDialogShowsAndWritesBackTheParagraphsAttributes) {
  TParagraphFormatForm dialog;
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Paragraph");
  // Values in order: left and right indent, first-line indent, alignment, space before, space
  // after, line spacing, matching the block format checks below.
  const TParaAttributes typed{20, 10, -5, TParaAlignment::paCenter, 4, 6, 18};
  dialog.SetAttributes(typed);
  EXPECT_EQ(dialog.AlignmentGroup()->checkedButton()->text().toStdString(), "Do środka");
  EXPECT_EQ(dialog.Attributes(), typed);

  Write("a.htm", "<p>Pierwszy</p><p>Drugi</p>");
  auto form = Open("a.htm");
  // Only block 1 holds the caret, so block 0 must keep its left margin of 0.
  QTextCursor cursor(form->Editor()->document()->findBlockByNumber(1));
  form->Editor()->setTextCursor(cursor);
  std::vector<TParaAttributes> shown;
  TParaAttributes answer = typed;
  bool confirm = true;
  // Records the attributes offered to the dialog, replaces them with answer and returns confirm in
  // place of pressing OK or Anuluj.
  form->AskParagraph = [&](TParaAttributes& a) {
    shown.push_back(a);
    a = answer;
    return confirm;
  };
  form->FormatParagraph();
  const QTextBlockFormat second = form->Editor()->document()->findBlockByNumber(1).blockFormat();
  EXPECT_EQ(second.leftMargin(), 20);
  EXPECT_EQ(second.rightMargin(), 10);
  EXPECT_EQ(second.textIndent(), -5);
  EXPECT_EQ(second.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(second.topMargin(), 4);
  EXPECT_EQ(second.bottomMargin(), 6);
  // A positive LineSpacing becomes a minimum line height of that value; 0 becomes single spacing.
  EXPECT_EQ(second.lineHeightType(), QTextBlockFormat::MinimumHeight) << "more than 0: at least";
  EXPECT_EQ(second.lineHeight(), 18);
  EXPECT_EQ(form->Editor()->document()->findBlockByNumber(0).blockFormat().leftMargin(), 0) << "only the caret's";

  answer.LineSpacing = 0;
  form->FormatParagraph();
  ASSERT_EQ(shown.size(), 2u);
  // The second call offers exactly the values set by the first, so block format to attributes
  // round-trips.
  EXPECT_EQ(shown[1], typed) << "the dialog starts from the paragraph's attributes";
  EXPECT_EQ(form->Editor()->document()->findBlockByNumber(1).blockFormat().lineHeightType(),
            QTextBlockFormat::SingleHeight) << "0: single";
  confirm = false;
  answer.LeftIndent = 99;
  form->FormatParagraph();
  // With confirm false the 99 is discarded and the margin set earlier stays 20.
  EXPECT_EQ(form->Editor()->document()->findBlockByNumber(1).blockFormat().leftMargin(), 20) << "Anuluj";
}

TEST_F(TextEditFormTest, ZamienReplacesOneAtATimeOrAllAsOneUndoStep) {
  Write("a.txt", "Ala ma kota, ala ma psa.");
  auto form = Open("a.txt");
  QTextEdit& editor = *form->Editor();
  // Case-insensitive by default, so "Ala" and "ala" both match.
  EXPECT_EQ(form->ReplaceAll("ala", "Ola"), 2) << "letter case ignored";
  EXPECT_EQ(editor.toPlainText().toStdString(), "Ola ma kota, Ola ma psa.");
  editor.undo();
  EXPECT_EQ(editor.toPlainText().toStdString(), "Ala ma kota, ala ma psa.") << "one undo step";
  EXPECT_EQ(form->ReplaceAll("ala", "Ola", QTextDocument::FindCaseSensitively), 1);
  // After the case-sensitive pass the text is "Ala ma kota, Ola ma psa.", holding 7 a's in any
  // case; the count of 7 shows the search resumes after each inserted "aa" instead of matching
  // inside it again.
  EXPECT_EQ(form->ReplaceAll("a", "aa"), 7) << "a replacement holding the text ends";
  editor.setPlainText("ma ma ma");
  editor.moveCursor(QTextCursor::Start);
  EXPECT_TRUE(form->ReplaceNext("ma", "MA")) << "finds the first one";
  EXPECT_TRUE(form->ReplaceNext("ma", "MA"));
  EXPECT_TRUE(form->ReplaceNext("ma", "MA"));
  EXPECT_TRUE(Boxes.empty());
  // The fourth call finds nothing, returns false and adds the single "not found" box.
  EXPECT_FALSE(form->ReplaceNext("ma", "MA")) << "the last one replaced, none further";
  EXPECT_EQ(editor.toPlainText().toStdString(), "MA MA MA");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "Edytor: Tekst \"ma\" nie został znaleziony.");
  // A replace-all with no match also shows a box, bringing Boxes to 2.
  EXPECT_EQ(form->ReplaceAll("xyz", "q"), 0);
  EXPECT_EQ(Boxes.size(), 2u);
  EXPECT_NE(form->ShowReplaceDialog(), nullptr);
  // Later calls return the same dialog object instead of creating a new one.
  EXPECT_EQ(form->ShowReplaceDialog(), form->ShowReplaceDialog()) << "one dialog";
}

TEST_F(TextEditFormTest, PicturesAndObjectsGoIntoTheHtmlAndComeBackWithIt) {
  auto saveImage = [this](const std::string& name, const char* format) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(QString::fromStdString(File(name)), format);
  };
  saveImage("obraz.png", "PNG");
  saveImage("obraz.bmp", "BMP");
  Write("zly.bmp", "BM to nie jest obraz");
  Write("a.htm", "<p>Tekst</p>");
  auto form = Open("a.htm");
  EXPECT_TRUE(form->InsertPicture(File("obraz.png")));
  EXPECT_TRUE(form->InsertPicture(File("obraz.bmp")));
  const std::string html = form->EditorHtml();
  size_t pictures = 0;
  for (size_t at = html.find("data:image/png;base64,"); at != std::string::npos;
       at = html.find("data:image/png;base64,", at + 1))
    ++pictures;
  // Both files end up as PNG data URIs inside the HTML, so the saved document carries the pictures
  // with no outside files.
  EXPECT_EQ(pictures, 2u) << "the bitmap is kept as PNG";
  EXPECT_FALSE(form->InsertPicture(File("zly.bmp")));
  EXPECT_EQ(Boxes, std::vector<std::string>{"Błąd: Wystąpił błąd podczas wczytywania grafiki."});
  // A file with a bitmap header but no valid image data is refused with one box and leaves the
  // HTML unchanged.
  EXPECT_EQ(form->EditorHtml(), html) << "nothing inserted";
  form->AskPictureName = [] { return QString(); };
  EXPECT_FALSE(form->InsertPicture()) << "a cancelled dialog";

  // The stored HTML shows the pictures again in a new editor.
  QTextDocument reloaded;
  reloaded.setHtml(QString::fromStdString(html));
  int images = 0;
  for (QTextBlock b = reloaded.begin(); b != reloaded.end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        const QString name = it.fragment().charFormat().toImageFormat().name();
        // The resource may come back as a decoded image or as raw bytes, so both forms are tried
        // before checking the 40 by 30 size.
        const QVariant resource = reloaded.resource(QTextDocument::ImageResource, QUrl(name));
        QImage image = resource.value<QImage>();
        if (image.isNull()) image.loadFromData(resource.toByteArray());
        EXPECT_EQ(image.size(), QSize(40, 30));
        ++images;
      }
  EXPECT_EQ(images, 2);

  form->Editor()->moveCursor(QTextCursor::End);
  form->InsertTable(2, 3);
  form->Editor()->moveCursor(QTextCursor::End);
  EXPECT_FALSE(form->InsertLink("javascript:alert(1)", "x"));
  EXPECT_FALSE(form->InsertLink("file:///etc/passwd", ""));
  EXPECT_TRUE(form->InsertLink("https://www.podatki.gov.pl", "Portal"));
  form->InsertHorizontalLine();
  const std::string objects = form->EditorHtml();
  EXPECT_NE(objects.find("<table"), std::string::npos);
  size_t cells = 0;
  for (size_t at = objects.find("<td"); at != std::string::npos; at = objects.find("<td", at + 1)) ++cells;
  // A 2-row by 3-column table gives 6 cells.
  EXPECT_EQ(cells, 6u);
  EXPECT_NE(objects.find("href=\"https://www.podatki.gov.pl\""), std::string::npos);
  // Links with javascript or file addresses are refused, and nothing from them reaches the HTML.
  EXPECT_EQ(objects.find("javascript"), std::string::npos);
  EXPECT_NE(objects.find("<hr"), std::string::npos);

  // The dialog: a link to an address that would not open is refused and the dialog stays.
  QDialog* dialog = form->ShowInsertObjectDialog();
  // The test selects row 1 of the kind list, fills the address and text fields, then presses OK.
  dialog->findChild<QListWidget*>("listKinds")->setCurrentRow(1);
  dialog->findChild<QLineEdit*>("editAddress")->setText("ftp://serwer/plik");
  dialog->findChild<QLineEdit*>("editText")->setText("Plik");
  QPushButton* ok = nullptr;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "OK") ok = b;
  ASSERT_NE(ok, nullptr);
  Boxes.clear();
  ok->click();
  EXPECT_EQ(Boxes.size(), 1u);
  // A refused address shows one box and leaves the dialog without accepting; a mailto address then
  // accepts and inserts the link after the horizontal line.
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  dialog->findChild<QLineEdit*>("editAddress")->setText("mailto:biuro@example.pl");
  ok->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_NE(form->EditorHtml().find("href=\"mailto:biuro@example.pl\""), std::string::npos);
  EXPECT_EQ(form->EditorHtml().find("ftp://"), std::string::npos);
  EXPECT_NE(form->EditorHtml().find("<hr"), std::string::npos) << "the line stays before the link";
}

TEST_F(TextEditFormTest, TheUndoAndRedoHintsNameTheKindOfTheLevel) {
  Write("a.txt", "");
  auto form = Open("a.txt");
  QTextEdit* editor = form->Editor();
  // With nothing to undo the hint is the bare word followed by a space.
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij ");
  QTest::keyClicks(editor, "abc");
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij pisanie");
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij kasowanie");
  // Undo of the deletion restores "abc" and moves the deletion to the redo hint.
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);  // Ctrl+Z is the window's Cofnij
  EXPECT_EQ(editor->toPlainText().toStdString(), "abc");
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij pisanie");
  EXPECT_EQ(form->RedoHintText().toStdString(), "Ponów kasowanie");
  form->Redo();
  EXPECT_EQ(editor->toPlainText().toStdString(), "ab");
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij kasowanie");
  EXPECT_EQ(form->RedoHintText().toStdString(), "Ponów ");

  QApplication::clipboard()->setText("xyz");
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(editor->toPlainText().toStdString(), "abxyz");
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij wklejanie");
  editor->selectAll();
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  editor->mergeCurrentCharFormat(bold);
  // A character-format change is an undo level of no named kind, so the hint loses its word.
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij ") << "a change of no known kind";
  form->Undo();
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij wklejanie");
  // Reloading the file clears the undo and redo history.
  form->LoadFromFile(File("a.txt"));
  EXPECT_EQ(form->UndoHintText().toStdString(), "Cofnij ") << "a loaded text has nothing to undo";
  EXPECT_EQ(form->RedoHintText().toStdString(), "Ponów ");
}

}  // namespace
}  // namespace kv
