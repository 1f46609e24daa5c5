// TTextEditForm ("Edytor"): a small word processor over a rich-text edit control, on a text file on disk
// (HTML, RTF opened as its plain text, or plain text) or on a stored text document (OXNTextNode of a node
// set, kept as HTML): formatting with the paragraph dialog (ParagraphFormatFormU.h), find and replace,
// pictures and objects (tables, links, lines) inserted into the HTML, undo and redo, the clipboard,
// printing through the print dialog ("RtfPrint"), saving (to the file, or into the node set through
// TTextSaveForm), and the close question.
// The form document window opens a form's documentation files in it (EditTextFile); the program's list
// windows open text documents (EditText). Rules without a display are documents/core/TextEditRules.h.
#pragma once

#include <QString>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "dbforms/OXNFrm.h"
#include "documents/core/TextEditRules.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QTextEdit;

namespace kv {

class OXNTextNode;
class TNodeSet;
class TTextSaveForm;
struct TParaAttributes;

class TTextEditForm : public OXNForm {
 public:
  explicit TTextEditForm(TBaseDBTree* dbo, QWidget* owner = nullptr, bool autoFree = true, bool topLevel = true);
  ~TTextEditForm() override;

  // Opens the file in a new modeless window captioned "<caption> (<file>)".
  static TTextEditForm* EditTextFile(TBaseDBTree* dbo, const std::string& fileName, const std::string& caption,
                                     bool newText, bool canSave);

  // Opens a text document in a new modeless window in node mode: the text (nullptr: a new OXNTextNode made
  // in the node set under its root node) becomes the set's current node. With freeNodeSet the window owns
  // the node set and frees it when destroyed.
  static TTextEditForm* EditText(TBaseDBTree* dbo, OXNTextNode* text, TNodeSet* nodeSet, bool newText,
                                 bool freeNodeSet, bool canSave);

  bool FileEdit() const { return FFileEdit; }
  // Node mode: the window works on the text node with that ID of the node set (which must outlive the
  // window unless the window frees it).
  void SetNodeSet(TNodeSet* nodeSet, bool freeNodeSet);
  TNodeSet* NodeSet() const { return FNodeSet; }
  // The edited text node, looked up in the node set by its ID (nullptr: none).
  OXNTextNode* Text() const;
  // Sets the edited node (by ID; the same node again does nothing): the editor is reloaded while the
  // window is visible, and the caption becomes the node's title, or "Nowy dokument" when it is empty.
  void SetText(OXNTextNode* text);
  const TGUID& TextID() const { return FTextID; }

  const std::string& FileName() const { return FFileName; }
  // Stores the name and sets the caption.
  void SetFileName(const std::string& fileName);
  void SetCaptionPrefix(const std::string& prefix) { FCaptionPrefix = prefix; }
  bool NewText() const { return FNewText; }
  void SetNewText(bool value) { FNewText = value; }
  bool CanSave() const { return FCanSave; }
  // Enables Zapisz, Zapisz jako... and Zapisz i zamknij together.
  void SetCanSave(bool value);

  // Loads the file (a dialog chooses one when the name is empty); it becomes the window's file.
  void LoadFromFile(const std::string& fileName = {});
  // Writes the content to the window's file, or (saveAs, a new file, an RTF file) to one a dialog chooses.
  // False after a failure (its box shown) or a cancelled dialog.
  bool SaveToFile(bool saveAs);
  // Zapisz (false) and Zapisz jako... (true). File mode: SaveToFile. Node mode: the save dialog
  // (TTextSaveForm) for Zapisz jako... and for a new text, else the text is saved into the node set.
  // False without a file or node, after a failure, or when the dialog was cancelled.
  bool Save(bool saveAs);
  // With a node: SaveToDB and the size status.
  void Save2(bool saveAsNew, bool descChanged);
  // Writes the editor's content (HTML) into the node and applies the node set's updates. SaveAsNewNode, for
  // a stored text: a new OXNTextNode beside the old one takes the old node's title, description and the
  // editor's text, the old node's pending change is dropped (the stored node stays as it was), and the
  // window goes on with the copy. Afterwards the node is edited again (locked) and the text is not new.
  // Lock and update failures are raised by the node set.
  void SaveToDB(bool saveAsNewNode, bool forceSave);
  // The close question: True when the window may close.
  bool CanBeClosed(bool dontAskUser) override;
  // "Drukuj": the print dialog with the text's report; printFile, when given, prints it at once to that
  // PDF file (tests and the command line).
  void Print(const QString& printFile = {});

  QTextEdit* Editor() const { return FEditor; }
  // "Cofnij" and "Ponów" (also Ctrl+Z and Ctrl+Y): undo or redo one level, then refresh their hints
  // ("Cofnij " / "Ponów " and the kind of the level: "pisanie", "kasowanie", "przeciąganie", "wycinanie",
  // "wklejanie", nothing for another kind) and the toolbar.
  void Undo();
  void Redo();
  QString UndoHintText() const;
  QString RedoHintText() const;
  QString CaretStatus() const;
  QString SizeStatus() const;
  // Opens a link of the text when its scheme is http, https or mailto (the desktop's handler; tests
  // install their own).
  bool OpenLink(const QString& address);
  std::function<void(const QString&)> OpenUrl;
  // The dialog that asks for a file name (tests install their own).
  std::function<QString(bool save)> AskFileName;
  // The editor's content as stored in a text node (HTML).
  std::string EditorHtml() const;
  // "Formatuj tekst": the paragraph dialog on the caret's paragraph (the selection's paragraphs take what
  // is confirmed); the editor gets the focus back.
  void FormatParagraph();
  // The paragraph dialog (tests install their own; True when confirmed).
  std::function<bool(TParaAttributes&)> AskParagraph;

  // "Zamień": the replace dialog (modeless, owned by the window, made once) starting with the selected
  // text.
  QDialog* ShowReplaceDialog();
  // Replaces the selection when it is the searched text, then selects the next occurrence; False (and the
  // warning "Tekst "%s" nie został znaleziony.") when no further occurrence is found.
  bool ReplaceNext(const QString& what, const QString& with, QTextDocument::FindFlags flags = {});
  // Replaces every occurrence in the text as one undo step; the count (0 gives the warning).
  int ReplaceAll(const QString& what, const QString& with, QTextDocument::FindFlags flags = {});

  // "Wstaw obraz": the picture file (a dialog chooses one when the name is empty: bitmaps, metafiles, JPEG,
  // GIF, PNG) goes into the HTML at the caret as an embedded image (a data address), so the stored text
  // carries it. A file that is no readable picture gives the error box and inserts nothing; False then or
  // when the dialog was cancelled.
  bool InsertPicture(const std::string& fileName = {});
  std::function<QString()> AskPictureName;
  // "Wstaw obiekt": the dialog of the objects an HTML text holds (a table, a link, a horizontal line, a
  // picture from a file), which inserts the chosen one at the caret.
  QDialog* ShowInsertObjectDialog();
  // A table of rows x columns (1..100 each) with thin borders, the caret in its first cell.
  void InsertTable(int rows, int columns);
  // A link with its text (the address when empty); only http, https and mailto addresses, else False.
  bool InsertLink(const QString& address, const QString& text);
  void InsertHorizontalLine();

  // The save dialog sets the edited node's Title (locking it through the node set).
  void SetTitleOfText(const std::string& title);

 protected:
  void DoBeforeShow() override;
  bool CloseQuery() override;
  void DoClosed() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadEditor();
  void SyncToolbar();
  void UpdateStatus();
  void FindNext();
  void UpdateUndoHints();
  // Runs the edit with its undo level's kind pending.
  void EditAs(TUndoKind kind, const std::function<void()>& edit);
  void AttachEditor();
  void DetachEditor();
  // The node set's instance of the text to change (locked by the set).
  OXNTextNode& EditedText();

  QTextEdit* FEditor = nullptr;
  QLabel* FCaretLabel = nullptr;
  QLabel* FSizeLabel = nullptr;
  QComboBox* FFontBox = nullptr;
  QComboBox* FSizeBox = nullptr;
  QAction *FBold = nullptr, *FItalic = nullptr, *FUnderline = nullptr, *FStrike = nullptr;
  QAction *FSub = nullptr, *FSuper = nullptr, *FBullets = nullptr, *FNumbering = nullptr;
  QAction *FAlign[4] = {};
  QAction *FSave = nullptr, *FSaveAs = nullptr, *FSaveClose = nullptr;
  QAction *FUndo = nullptr, *FRedo = nullptr, *FCut = nullptr, *FCopy = nullptr, *FPaste = nullptr;
  bool FFileEdit = true;
  TGUID FTextID;
  TNodeSet* FNodeSet = nullptr;
  std::unique_ptr<TNodeSet> FOwnedNodeSet;
  std::string FFileName;
  std::string FCaptionPrefix;
  bool FNewText = false;
  bool FCanSave = true;
  bool FUpdating = false;
  bool FStateLoading = false;
  QString FSearch;
  QDialog* FReplaceDialog = nullptr;
  // The kinds of the document's undo and redo levels, the last the top; the kind of the edit under way.
  std::vector<TUndoKind> FUndoKinds, FRedoKinds;
  TUndoKind FPendingUndoKind = TUndoKind::ukUnknown;
  bool FForwarding = false;  // an event of the editor passed on by eventFilter
};

}  // namespace kv
