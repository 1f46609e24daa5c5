// TTextEditForm ("Edytor"): a small word processor over a rich-text edit control, on a text file on disk
// (HTML, RTF opened as its plain text, or plain text): formatting, find and replace, undo and redo,
// the clipboard, printing through the print dialog ("RtfPrint"), saving, and the close question. The
// form document window opens a form's documentation files in it (EditTextFile). Rules without a display
// are documents/core/TextEditRules.h.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "dbforms/OXNFrm.h"

class QAction;
class QComboBox;
class QLabel;
class QTextEdit;

namespace kv {

class TTextEditForm : public OXNForm {
 public:
  explicit TTextEditForm(TBaseDBTree* dbo, QWidget* owner = nullptr, bool autoFree = true, bool topLevel = true);
  ~TTextEditForm() override;

  // Opens the file in a new modeless window captioned "<caption> (<file>)".
  static TTextEditForm* EditTextFile(TBaseDBTree* dbo, const std::string& fileName, const std::string& caption,
                                     bool newText, bool canSave);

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
  bool Save(bool saveAs) { return SaveToFile(saveAs); }
  // The close question: True when the window may close.
  bool CanBeClosed(bool dontAskUser) override;
  // "Drukuj": the print dialog with the text's report; printFile, when given, prints it at once to that
  // PDF file (tests and the command line).
  void Print(const QString& printFile = {});

  QTextEdit* Editor() const { return FEditor; }
  QString CaretStatus() const;
  QString SizeStatus() const;
  // Opens a link of the text when its scheme is http, https or mailto (the desktop's handler; tests
  // install their own).
  bool OpenLink(const QString& address);
  std::function<void(const QString&)> OpenUrl;
  // The dialog that asks for a file name (tests install their own).
  std::function<QString(bool save)> AskFileName;

 protected:
  void DoBeforeShow() override;
  bool CloseQuery() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadEditor();
  void SyncToolbar();
  void UpdateStatus();
  void FindNext();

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
  std::string FFileName;
  std::string FCaptionPrefix;
  bool FNewText = false;
  bool FCanSave = true;
  bool FUpdating = false;
  bool FStateLoading = false;
  QString FSearch;
};

}  // namespace kv
