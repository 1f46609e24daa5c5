/*
 * Builds a rich-text editor window that edits either a text node held in a node set or a file on
 * disk; SetNodeSet clears FFileEdit to pick node mode. The constructor builds the toolbars, whose
 * actions act on the QTextEdit, and SyncToolbar writes the caret's format back into them with
 * FUpdating raised. Text comes in through LoadEditor, which calls AttachEditor for a node or
 * LoadFromFile for a file, and goes out through Save, which calls SaveToFile or SaveToDB. The
 * event filter tags each edit with a kind before it reaches the editor, so the undo and redo
 * tooltips can name their level. CanBeClosed and DoClosed offer to save on close and drop the node
 * set's pending changes.
 */
#include "documents/TextEditFrm.h"

#include <QActionGroup>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextTable>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "documents/DocumentBoxes.h"
#include "documents/ParagraphFormatFormU.h"
#include "documents/PrintFrm.h"
#include "documents/TextSaveFrm.h"
#include "bridge/QtBridge.h"
#include "documents/core/TextEditRules.h"
#include "reports/model/ArchiveNodes.h"
#include "engine/OXNExcept.h"
#include "nodesets/NodeSet.h"
#include "reports/model/TextReport.h"
#include "definitions/FormDef.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"

namespace kv {

namespace {

// Turns a UTF-8 literal into a QString, so the Polish captions keep their letters.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The colour lists: Windows colour values (blue-green-red) and their names.
struct TNamedColour {
  // The low byte holds red and the high byte holds blue; for example 0x0000FF is pure red once
  // FromBGR has unpacked it.
  uint32_t BGR;
  const char* Name;
};
// These sixteen entries fill both the text colour menu and the background colour menu, in this
// order, and the constructor adds an automatic entry after them.
constexpr TNamedColour kColours[] = {
    {0x000000, "Czarny"},           {0x000080, "Brązowy"},  {0x008000, "Zielony"},       {0x008080, "Oliwkowy"},
    {0x800000, "Ciemny niebieski"}, {0x800080, "Fioletowy"}, {0x808000, "Ciemny zielony"}, {0x808080, "Szary"},
    {0xC0C0C0, "Srebrny"},          {0x0000FF, "Czerwony"}, {0x00FF00, "Jasny zielony"}, {0x00FFFF, "Żółty"},
    {0xFF0000, "Niebieski"},        {0xFF00FF, "Różowy"},   {0xFFFF00, "Błękitny"},      {0xFFFFFF, "Biały"},
};

// Unpacks the bytes into red, green and blue: 0x008080 gives red 0x80, green 0x80 and blue 0,
// which is QColor(128, 128, 0).
QColor FromBGR(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

TTextEditForm::TTextEditForm(TBaseDBTree* dbo, QWidget* owner, bool autoFree, bool topLevel)
    : OXNForm(dbo, owner, autoFree, topLevel) {
  setWindowTitle(Q("Edytor"));
  resize(800, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QToolBar(Q("Narzędzia"), this);
  auto* format = new QToolBar(this);
  auto* edit = new QToolBar(this);
  layout->addWidget(tools);
  layout->addWidget(format);
  layout->addWidget(edit);
  // The stretch factor of 1 below gives the editor all the height the toolbars and the status bar
  // leave free.
  FEditor = new QTextEdit(this);
  FEditor->setAcceptRichText(true);
  FEditor->document()->setDocumentMargin(6);
  layout->addWidget(FEditor, 1);
  auto* status = new QStatusBar(this);
  FCaretLabel = new QLabel(status);
  FSizeLabel = new QLabel(status);
  status->addWidget(FCaretLabel);
  status->addWidget(FSizeLabel);
  layout->addWidget(status);
  // Both objects are filtered: the editor gets the key presses and the viewport gets drops and
  // mouse releases, and eventFilter tells them apart by the watched object.
  FEditor->viewport()->installEventFilter(this);
  FEditor->installEventFilter(this);

  tools->addAction(Q("Drukuj"), this, [this] { Print(); });
  // A lock or update failure of the node set is shown in its box; the window stays as it was.
  FSave = tools->addAction(Q("&Zapisz"), this, [this] { UIBridge::Guarded(this, [this] { Save(false); }); });
  FSaveAs = tools->addAction(Q("Zapisz jako..."), this, [this] { UIBridge::Guarded(this, [this] { Save(true); }); });
  // The window closes only when Save reports true, so a cancelled save dialog or an error caught
  // by Guarded leaves it open with its text.
  FSaveClose = tools->addAction(Q("Zapisz i zamknij"), this, [this] {
    bool saved = false;
    UIBridge::Guarded(this, [&] { saved = Save(false); });
    if (saved) close();
  });
  tools->addAction(Q("Wczytaj z pliku"), this, [this] { LoadFromFile(); });
  tools->addAction(Q("Zapisz do pliku"), this, [this] { SaveToFile(true); });
  tools->addAction(Q("Zamknij"), this, [this] { close(); });

  FFontBox = new QComboBox(format);
  FFontBox->setToolTip(Q("Czcionka"));
  // The families are sorted so the font list is alphabetical however the font database returns
  // them.
  QStringList families = QFontDatabase::families();
  families.sort();
  FFontBox->addItems(families);
  format->addWidget(FFontBox);
  FSizeBox = new QComboBox(format);
  FSizeBox->setToolTip(Q("Rozmiar czcionki"));
  // An editable box lets the user type a size that is not in the list; textActivated receives the
  // typed text as well.
  FSizeBox->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}) FSizeBox->addItem(QString::number(size));
  format->addWidget(FSizeBox);
  QObject::connect(FFontBox, &QComboBox::textActivated, this, [this](const QString& family) {
    // While SyncToolbar copies the caret's format into the boxes, FUpdating makes these handlers
    // return, so showing a format never changes the text.
    if (FUpdating) return;
    QTextCharFormat f;
    f.setFontFamilies({family});
    FEditor->mergeCurrentCharFormat(f);
  });
  QObject::connect(FSizeBox, &QComboBox::textActivated, this, [this](const QString& text) {
    if (FUpdating) return;
    double size = text.toDouble();
    if (size <= 0) return;  // a size of 0 or an unreadable one is ignored
    QTextCharFormat f;
    f.setFontPointSize(size);
    FEditor->mergeCurrentCharFormat(f);
  });
  // Makes a checkable format action whose handler is skipped while FUpdating is set; it returns
  // the action so the caller can keep it for SyncToolbar.
  auto toggle = [this, format](const char* caption, std::function<void(bool)> apply) {
    QAction* action = format->addAction(Q(caption));
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, this, [this, apply](bool on) {
      if (!FUpdating) apply(on);
    });
    return action;
  };
  // Builds a format holding only the one property the setter changes, so merging it into the
  // selection leaves every other attribute as it was.
  auto merge = [this](auto set) {
    QTextCharFormat f;
    set(f);
    FEditor->mergeCurrentCharFormat(f);
  };
  // Turning bold off sets the weight to Normal, so a heavier weight other than Bold is lost as
  // well.
  FBold = toggle("Pogrubienie", [merge](bool on) { merge([on](QTextCharFormat& f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); }); });
  FItalic = toggle("Kursywa", [merge](bool on) { merge([on](QTextCharFormat& f) { f.setFontItalic(on); }); });
  FStrike = toggle("Skreślenie", [merge](bool on) { merge([on](QTextCharFormat& f) { f.setFontStrikeOut(on); }); });
  FUnderline = toggle("Podkreślenie", [merge](bool on) { merge([on](QTextCharFormat& f) { f.setFontUnderline(on); }); });

  auto* colourButton = new QToolButton(format);
  colourButton->setText(Q("Kolor"));
  colourButton->setPopupMode(QToolButton::InstantPopup);
  auto* colours = new QMenu(colourButton);
  auto* backButton = new QToolButton(format);
  backButton->setText(Q("Kolor tła"));
  backButton->setPopupMode(QToolButton::InstantPopup);
  auto* backs = new QMenu(backButton);
  // The groups are exclusive, so at most one swatch is ticked in each menu.
  auto* colourGroup = new QActionGroup(colours);
  auto* backGroup = new QActionGroup(backs);
  // Each colour gets one entry in the text menu and one in the background menu, both drawn with
  // the same 12×12 swatch. The QColor goes into the action's data so that aboutToShow can compare
  // it with the caret's colour.
  auto addColour = [&](const QString& name, const QColor& colour) {
    QPixmap swatch(12, 12);
    swatch.fill(colour);
    QAction* a = colours->addAction(QIcon(swatch), name);
    a->setCheckable(true);
    a->setData(colour);
    colourGroup->addAction(a);
    QObject::connect(a, &QAction::triggered, this, [this, colour] {
      QTextCharFormat f;
      f.setForeground(colour);
      FEditor->mergeCurrentCharFormat(f);
    });
    QAction* b = backs->addAction(QIcon(swatch), name);
    b->setCheckable(true);
    b->setData(colour);
    backGroup->addAction(b);
  };
  for (const TNamedColour& c : kColours) addColour(Q(c.Name), FromBGR(c.BGR));
  // The automatic entry takes the palette's text colour as it is when the window is built.
  addColour(Q("Automatyczny"), palette().color(QPalette::Text));
  // When a menu opens, only the entry whose stored colour equals the caret's current colour is
  // ticked. If no entry matches, none is ticked.
  QObject::connect(colours, &QMenu::aboutToShow, this, [this, colours] {
    QColor current = FEditor->textColor();
    for (QAction* a : colours->actions()) a->setChecked(a->data().value<QColor>() == current);
  });
  QObject::connect(backs, &QMenu::aboutToShow, this, [this, backs] {
    QColor current = FEditor->textBackgroundColor();
    for (QAction* a : backs->actions()) a->setChecked(a->data().value<QColor>() == current);
  });
  colourButton->setMenu(colours);
  backButton->setMenu(backs);
  format->addWidget(colourButton);
  format->addWidget(backButton);
  format->addAction(Q("Formatuj tekst"), this, [this] { FormatParagraph(); });

  // The captions and the aligns array share their indices with FAlign and with the array in
  // SyncToolbar. Index 0 is left.
  const char* alignNames[4] = {"Wyrównaj tekst do lewej", "Wyrównaj tekst do środka", "Wyrównaj tekst do prawej",
                               "Wyjustuj"};
  const Qt::Alignment aligns[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  for (int i = 0; i < 4; ++i) {
    Qt::Alignment align = aligns[i];
    // The checked state is ignored here. Clicking an alignment that is already checked unchecks
    // it, and SyncToolbar then ticks it again from the paragraph, so exactly one alignment stays
    // checked.
    FAlign[i] = toggle(alignNames[i], [this, align](bool) {
      FEditor->setAlignment(align);
      SyncToolbar();
    });
  }
  // Turning bullets on makes a disc list from the caret's paragraphs. Turning them off takes only
  // the caret's block out of its list and sets its indent back to 0, so the paragraph returns to
  // the margin.
  FBullets = toggle("Wypunktowanie", [this](bool on) {
    QTextCursor cursor = FEditor->textCursor();
    if (on) {
      cursor.createList(QTextListFormat::ListDisc);
    } else if (QTextList* list = cursor.currentList()) {
      list->remove(cursor.block());
      QTextBlockFormat f = cursor.blockFormat();
      f.setIndent(0);
      cursor.setBlockFormat(f);
    }
  });
  FNumbering = toggle("Numerowanie", [this](bool on) {
    QTextCursor cursor = FEditor->textCursor();
    if (on) {
      QTextListFormat f;
      f.setStyle(QTextListFormat::ListDecimal);
      cursor.createList(f);
    } else if (QTextList* list = cursor.currentList()) {
      list->remove(cursor.block());
      QTextBlockFormat f = cursor.blockFormat();
      f.setIndent(0);
      cursor.setBlockFormat(f);
    }
  });
  // Subscript and superscript share the vertical alignment property. The SyncToolbar call unchecks
  // the other button once one of them is set.
  FSub = toggle("Indeks dolny", [this, merge](bool on) {
    merge([on](QTextCharFormat& f) {
      f.setVerticalAlignment(on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
    });
    SyncToolbar();
  });
  FSuper = toggle("Indeks górny", [this, merge](bool on) {
    merge([on](QTextCharFormat& f) {
      f.setVerticalAlignment(on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
    });
    SyncToolbar();
  });
  format->addAction(Q("Wstaw obraz"), this, [this] { InsertPicture(); });
  format->addAction(Q("Wstaw obiekt"), this, [this] { ShowInsertObjectDialog(); });

  // The prompt starts with the selected text. Cancelling it or leaving it empty keeps the previous
  // search for the next-match action.
  edit->addAction(Q("Znajdź"), this, [this] {
    bool ok = false;
    QString text = QInputDialog::getText(this, Q("Znajdź"), Q("Znajdź:"), QLineEdit::Normal,
                                         FEditor->textCursor().selectedText(), &ok);
    if (!ok || text.isEmpty()) return;
    FSearch = text;
    FindNext();
  });
  edit->addAction(Q("Znajdź następny"), this, [this] { FindNext(); });
  edit->addAction(Q("Zamień"), this, [this] { ShowReplaceDialog(); });
  // Cut and paste run through EditAs, so the undo level they add is tagged with their kind. Copy
  // goes straight to the editor because it adds no undo level.
  FCut = edit->addAction(Q("Wytnij"), this, [this] { EditAs(TUndoKind::ukCut, [this] { FEditor->cut(); }); });
  FCopy = edit->addAction(Q("Kopiuj"), FEditor, &QTextEdit::copy);
  FPaste = edit->addAction(Q("Wklej"), this, [this] { EditAs(TUndoKind::ukPaste, [this] { FEditor->paste(); }); });
  FUndo = edit->addAction(Q("Cofnij"), this, [this] { Undo(); });
  FRedo = edit->addAction(Q("Ponów"), this, [this] { Redo(); });
  // These stay disabled until the editor signals that it has a selection or undo or redo steps;
  // the connections below keep them in step after that.
  FCut->setEnabled(false);
  FCopy->setEnabled(false);
  FUndo->setEnabled(false);
  FRedo->setEnabled(false);
  FUndo->setToolTip(QString::fromStdString(UndoHint(false, TUndoKind::ukUnknown)));
  FRedo->setToolTip(QString::fromStdString(UndoHint(true, TUndoKind::ukUnknown)));
  FPaste->setEnabled(FEditor->canPaste());
  QObject::connect(FEditor, &QTextEdit::copyAvailable, FCut, &QAction::setEnabled);
  QObject::connect(FEditor, &QTextEdit::copyAvailable, FCopy, &QAction::setEnabled);
  QObject::connect(FEditor, &QTextEdit::undoAvailable, FUndo, &QAction::setEnabled);
  QObject::connect(FEditor, &QTextEdit::redoAvailable, FRedo, &QAction::setEnabled);
  // The kinds of the undo and redo levels follow the document's stacks: a new level takes the kind of the
  // edit that made it (typing, deleting, cutting, pasting, dropping; unknown for any other), an emptied
  // stack (a text loaded, the last level undone) empties its kinds.
  QObject::connect(FEditor->document(), &QTextDocument::undoCommandAdded, this, [this] {
    // The signal fires during the edit, while EditAs or the event filter holds the pending kind; a
    // level added with no kind pending is tagged as unknown. A new level empties the redo kinds,
    // just as it empties the document's redo stack.
    FUndoKinds.push_back(FPendingUndoKind);
    FRedoKinds.clear();
    FPendingUndoKind = TUndoKind::ukUnknown;
    UpdateUndoHints();
  });
  QObject::connect(FEditor, &QTextEdit::undoAvailable, this, [this](bool available) {
    // When the document's undo stack is empty, its kinds are dropped too, so the tooltip cannot
    // name a level that no longer exists.
    if (!available) FUndoKinds.clear();
    UpdateUndoHints();
  });
  QObject::connect(FEditor, &QTextEdit::redoAvailable, this, [this](bool available) {
    if (!available) FRedoKinds.clear();
    UpdateUndoHints();
  });
  // Paste is enabled only while the clipboard holds something the editor can accept, and it is
  // rechecked on every clipboard change.
  QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
                   [this] { FPaste->setEnabled(FEditor->canPaste()); });
  QObject::connect(FEditor, &QTextEdit::cursorPositionChanged, this, [this] {
    SyncToolbar();
    UpdateStatus();
  });
  QObject::connect(FEditor, &QTextEdit::textChanged, this, [this] { UpdateStatus(); });
  UpdateStatus();
}

TTextEditForm::~TTextEditForm() = default;  // an owned node set is freed after the window's members

// Opens a top-level window for a file. The settings are made before Show, because LoadEditor reads
// fileName only when newText is false and the name is not empty.
TTextEditForm* TTextEditForm::EditTextFile(TBaseDBTree* dbo, const std::string& fileName, const std::string& caption,
                                           bool newText, bool canSave) {
  auto* form = new TTextEditForm(dbo, nullptr, true, true);
  form->SetNewText(newText);
  form->SetCaptionPrefix(caption);
  form->SetFileName(fileName);
  form->SetCanSave(canSave);
  form->Show();
  return form;
}

// Opens a window for a text node. When no node is given but a node set is, a new text node is
// created in that set. Once set, the node set is moved to the text's ID.
TTextEditForm* TTextEditForm::EditText(TBaseDBTree* dbo, OXNTextNode* text, TNodeSet* nodeSet, bool newText,
                                       bool freeNodeSet, bool canSave) {
  auto* form = new TTextEditForm(dbo, nullptr, true, true);
  form->SetNewText(newText);
  form->SetCanSave(canSave);
  form->SetNodeSet(nodeSet, freeNodeSet);
  // If both the node and the node set are null, the text stays null: the editor opens empty and
  // Save returns false.
  if (!text && nodeSet) text = static_cast<OXNTextNode*>(TNode::Create(OXNTextNode::StaticClass(), nodeSet, nullptr));
  form->SetText(text);
  if (nodeSet && text) nodeSet->Move(text->ID());
  form->Show();
  return form;
}

// Puts the window into node mode. With freeNodeSet the window takes the set into FOwnedNodeSet and
// frees it together with itself.
void TTextEditForm::SetNodeSet(TNodeSet* nodeSet, bool freeNodeSet) {
  FFileEdit = false;
  FNodeSet = nodeSet;
  if (freeNodeSet) FOwnedNodeSet.reset(nodeSet);
}

// The node is looked up by its ID on every call, so this returns null once the set no longer holds
// the ID or holds something that is not a text node.
OXNTextNode* TTextEditForm::Text() const {
  if (!FNodeSet || FTextID.IsEmpty()) return nullptr;
  return dynamic_cast<OXNTextNode*>(FNodeSet->GetIfExists(FTextID));
}

// Setting the same node again (or null twice) returns without reloading. A hidden window loads
// later, when it is shown. A node with no title is captioned as a new document.
void TTextEditForm::SetText(OXNTextNode* text) {
  const TGUID id = text ? text->ID() : GUID_NULL;
  if (id == FTextID) return;
  FTextID = id;
  if (isVisible()) LoadEditor();
  if (text) setWindowTitle(QString::fromStdString(text->FTitle.empty() ? std::string("Nowy dokument") : text->FTitle));
}

std::string TTextEditForm::EditorHtml() const { return FEditor->toHtml().toStdString(); }

// This is the only way writes reach the node: it throws when there is no node set or ID, and
// otherwise returns the node that BeginEdit hands out for editing.
OXNTextNode& TTextEditForm::EditedText() {
  if (!FNodeSet || FTextID.IsEmpty()) throw OXNException("TTextEditForm: brak dokumentu tekstowego.");
  return *static_cast<OXNTextNode*>(FNodeSet->BeginEdit(FTextID));
}

void TTextEditForm::SetTitleOfText(const std::string& title) { EditedText().SetTitle(title); }

// An RTF node is shown as plain text made from the RTF, so its formatting is not loaded; any other
// content is loaded as HTML. The modified flag is then cleared, so loading does not count as a
// change.
void TTextEditForm::AttachEditor() {
  FEditor->clear();
  if (OXNTextNode* text = Text()) {
    const std::string content = text->TextContent();
    if (text->IsRtf())
      FEditor->setPlainText(QString::fromStdString(RtfToPlainText(content)));
    else
      FEditor->setHtml(QString::fromStdString(content));
  }
  FEditor->document()->setModified(false);
}

// Empties the editor and clears the modified flag, so a window with no node never asks to save.
void TTextEditForm::DetachEditor() {
  FEditor->clear();
  FEditor->document()->setModified(false);
}

// The caption is rebuilt from the prefix and the new name each time the name changes.
void TTextEditForm::SetFileName(const std::string& fileName) {
  FFileName = fileName;
  setWindowTitle(QString::fromStdString(TextEditCaption(FCaptionPrefix, fileName)));
}

// Besides these actions, FCanSave also governs Ctrl+S and whether CanBeClosed asks anything.
void TTextEditForm::SetCanSave(bool value) {
  FCanSave = value;
  FSave->setEnabled(value);
  FSaveAs->setEnabled(value);
  FSaveClose->setEnabled(value);
}

void TTextEditForm::DoBeforeShow() {
  FEditor->setFocus();
  LoadEditor();
  UpdateStatus();
}

// In node mode the editor is attached when the node is found and detached otherwise. In file mode
// the file is read only for an existing text with a name, so a new file starts empty and
// unmodified.
void TTextEditForm::LoadEditor() {
  FEditor->clear();
  if (!FFileEdit) {
    if (Text())
      AttachEditor();
    else
      DetachEditor();
    return;
  }
  if (!FNewText && !FFileName.empty()) LoadFromFile(FFileName);
  FEditor->document()->setModified(false);
}

// With an empty name the user picks the file through the AskFileName hook or a file dialog;
// cancelling leaves the editor untouched. The whole file is read as bytes, and TextFileKind
// decides from the name and the bytes whether it is RTF, HTML or plain text.
void TTextEditForm::LoadFromFile(const std::string& fileName) {
  std::string name = fileName;
  if (name.empty()) {
    QString chosen = AskFileName ? AskFileName(false)
                                 : QFileDialog::getOpenFileName(this, Q("Wczytaj z pliku"), QString(),
                                                                Q("Dokumenty (*.htm *.html *.rtf *.txt);;Pliki tekstowe RTF (*.rtf);;Pliki tekstowe (*.txt)"));
    if (chosen.isEmpty()) return;
    name = chosen.toStdString();
  }
  // A file that cannot be opened gives no bytes, so the editor ends up empty rather than showing
  // an error.
  std::ifstream in(name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string content = bytes.str();
  switch (TextFileKind(name, content)) {
    case TTextFileKind::tfRtf: FEditor->setPlainText(QString::fromStdString(RtfToPlainText(content))); break;
    case TTextFileKind::tfHtml: FEditor->setHtml(QString::fromUtf8(content.data(), static_cast<int>(content.size()))); break;
    case TTextFileKind::tfPlain:
      FEditor->setPlainText(QString::fromUtf8(content.data(), static_cast<int>(content.size())));
      break;
  }
  FEditor->document()->setModified(false);
  // A loaded file is no longer a new text, and the caption switches to the loaded name.
  FNewText = false;
  SetFileName(name);
  UpdateStatus();
}

// Writes the editor to disk. A name is asked for when the window is in node mode (where the file
// is an export), on save-as, for a new text, when there is no name, or when SaveNeedsNewName
// rejects the current one.
bool TTextEditForm::SaveToFile(bool saveAs) {
  if (!FFileEdit && !Text()) return false;
  std::string target = FFileEdit ? FFileName : std::string();
  if (!FFileEdit || saveAs || FNewText || target.empty() || SaveNeedsNewName(target)) {
    QString chosen = AskFileName ? AskFileName(true)
                                 : QFileDialog::getSaveFileName(this, Q("Zapisz jako..."), QString(),
                                                                Q("Dokument HTML (*.htm *.html);;Pliki tekstowe (*.txt)"));
    if (chosen.isEmpty()) return false;
    target = chosen.toStdString();
  }
  // WritesPlainText decides by the target name whether the plain text or the HTML is written;
  // either way the text is encoded as UTF-8.
  const QByteArray data = WritesPlainText(target) ? FEditor->toPlainText().toUtf8() : FEditor->toHtml().toUtf8();
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (out) out.write(data.constData(), data.size());
  // A failed open or write shows the error box, returns false and leaves the modified flag and the
  // file name as they were.
  if (!out || !out.good()) {
    ShowErrorBox(this, kSaveFileError, "Błąd.");
    FEditor->setFocus();
    return false;
  }
  if (FFileEdit) {  // in node mode the file is a copy: the text stays the node's, unsaved changes stay marked
    FEditor->document()->setModified(false);
    FNewText = false;
    SetFileName(target);
  }
  FEditor->setFocus();
  return true;
}

// In file mode this hands over to SaveToFile. In node mode, save-as and new texts go through
// TTextSaveForm and count as saved only when it returns OK; other saves call Save2 and return
// true, and any exception from it reaches the caller.
bool TTextEditForm::Save(bool saveAs) {
  if (FFileEdit) return SaveToFile(saveAs);
  if (!Text()) return false;
  bool saved = true;
  if (saveAs || FNewText) {
    TTextSaveForm dialog(DBOwner(), this, saveAs);
    saved = dialog.ShowModal(true) == kBoxOk;
  } else {
    Save2(false, false);
  }
  UpdateStatus();
  return saved;
}

// descChanged is passed on as the forceSave argument, which SaveToDB does not use.
void TTextEditForm::Save2(bool saveAsNew, bool descChanged) {
  if (!Text()) return;
  SaveToDB(saveAsNew, descChanged);
  UpdateStatus();
}

// Stores the editor's HTML in the node and commits the node set with ApplyUpdates. Then it clears
// the new and modified flags and sets the caption from the node that is current now.
void TTextEditForm::SaveToDB(bool saveAsNewNode, bool forceSave) {
  (void)forceSave;  // the node set applies whatever is pending
  OXNTextNode* text = Text();
  if (!text) return;
  const std::string html = EditorHtml();
  // Only a stored text can be saved as a new node; a new text is written into its own node even
  // when saveAsNewNode is set.
  if (saveAsNewNode && !FNewText) {
    // The copy takes the old node's title (the dialog's), description and the editor's text; the old
    // node's pending change is dropped, so the stored node stays as it was.
    const std::string title = text->FTitle, description = text->FDescription;
    const TGUID oldID = text->ID();
    TNode* parent = text->Parent();
    // The copy goes under the old node's parent when there is one, and is a plain new node of the
    // set otherwise.
    auto* copy = static_cast<OXNTextNode*>(
        parent ? TNode::Create(OXNTextNode::StaticClass(), *FNodeSet, nullptr, std::string(), parent)
               : TNode::Create(OXNTextNode::StaticClass(), FNodeSet, nullptr));
    copy->SetTitle(title);
    copy->SetDescription(description);
    copy->SetTextContent(html);
    FNodeSet->CancelUpdate(oldID, true);
    // From here on the window edits the copy, so later saves and closing act on the new node.
    FTextID = copy->ID();
    FNodeSet->Move(FTextID);
  } else {
    EditedText().SetTextContent(html);
  }
  FNodeSet->ApplyUpdates(false);
  // EditedText is called again because FTextID may now name the copy.
  OXNTextNode& edited = EditedText();
  FNewText = false;
  FEditor->document()->setModified(false);
  setWindowTitle(QString::fromStdString(edited.FTitle.empty() ? std::string("Nowy dokument") : edited.FTitle));
  UpdateStatus();
}

// Closing goes ahead without asking when the database is closed, saving is off, there is no node,
// or nothing changed. A new text counts as changed while it is not empty, even if it is
// unmodified. Yes returns Save's result, No discards the changes, and any other answer keeps the
// window open.
bool TTextEditForm::CanBeClosed(bool dontAskUser) {
  if (DBClosed() || !FCanSave) return true;
  if (!FFileEdit && !Text()) return true;
  // For example, a new text that was never typed into is empty and unmodified, so it closes
  // silently; once it holds a single character, the user is asked.
  if (!FEditor->document()->isModified() && !(FNewText && !FEditor->document()->isEmpty())) return true;
  if (dontAskUser) return false;
  switch (AskCancelYesNo(this, FNewText ? kCloseNewText : kCloseChangedText, kCloseCaption)) {
    case kBoxYes: return Save(false);
    case kBoxNo: return true;
    default: return false;
  }
}

bool TTextEditForm::CloseQuery() { return ForceClose() || DBClosed() || CanBeClosed(false); }

// File mode has nothing in the node set to undo. For a new text all pending updates of the set are
// cancelled, which drops the created node; a stored text loses only its own pending change.
void TTextEditForm::DoClosed() {
  if (FFileEdit || !FNodeSet) return;
  // A new text is dropped; a stored one loses its pending changes and its lock.
  UIBridge::Guarded(this, [this] {
    if (FNewText) {
      // The ID is cleared first, so Text no longer finds a node that the cancel below removes.
      FTextID = GUID_NULL;
      FNodeSet->CancelUpdates(true);
    } else if (!FTextID.IsEmpty() && FNodeSet->GetIfExists(FTextID)) {
      FNodeSet->CancelUpdate(FTextID, true);
    }
  });
  DetachEditor();
}

void TTextEditForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  OXNForm::keyPressEvent(event);
}

// The kind is pending only while the edit runs, so only the undo level added during this call is
// tagged with it.
void TTextEditForm::EditAs(TUndoKind kind, const std::function<void()>& edit) {
  FPendingUndoKind = kind;
  edit();
  FPendingUndoKind = TUndoKind::ukUnknown;
}

// Returning true from forwardAs stops the original delivery, so the event reaches the editor
// exactly once, through sendEvent. The resent event passes through this filter again, and
// FForwarding lets it through at once; without that check it would be resent forever.
bool TTextEditForm::eventFilter(QObject* watched, QEvent* event) {
  if (FForwarding) return false;
  // An edit of a known kind: the event goes on to the editor while its kind is pending.
  auto forwardAs = [this, watched, event](TUndoKind kind) {
    FForwarding = true;
    EditAs(kind, [watched, event] { QCoreApplication::sendEvent(watched, event); });
    FForwarding = false;
    return true;
  };
  if (watched == FEditor && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // Tab never reaches the editor, so no tab character is inserted.
    if (key->key() == Qt::Key_Tab) return true;
    // The undo and redo keys go through Undo and Redo, so the kind stacks move together with the
    // document's levels.
    if (key->matches(QKeySequence::Undo)) {
      Undo();
      return true;
    }
    if (key->matches(QKeySequence::Redo)) {
      Redo();
      return true;
    }
    if (key->matches(QKeySequence::Paste)) return forwardAs(TUndoKind::ukPaste);
    // Shift+Delete is tagged as a cut; this test has to come before the plain Delete test below.
    if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ShiftModifier)) return forwardAs(TUndoKind::ukCut);
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return forwardAs(TUndoKind::ukDelete);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return forwardAs(TUndoKind::ukTyping);
    // For example, "a" typed without Ctrl is typing, while Ctrl+A is not forwarded here and goes
    // on to the base filter.
    if (!ctrl && !key->text().isEmpty() && key->text().at(0).isPrint()) return forwardAs(TUndoKind::ukTyping);
    if (key->key() == Qt::Key_Escape) {
      close();
      return true;
    }
    if (ctrl && key->key() == Qt::Key_P) {
      Print();
      return true;
    }
    if (ctrl && key->key() == Qt::Key_S) {
      if (FCanSave) UIBridge::Guarded(this, [this] { Save(false); });
      return true;
    }
    if (ctrl && key->key() == Qt::Key_X) {  // Ctrl+X closes the window rather than cutting
      close();
      return true;
    }
  }
  if (watched == FEditor->viewport() && event->type() == QEvent::Drop) return forwardAs(TUndoKind::ukDragDrop);
  // A left-button release over an anchor opens the link. The event still goes on to the base
  // filter, so the click also moves the caret.
  if (watched == FEditor->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      QString anchor = FEditor->anchorAt(mouse->position().toPoint());
      if (!anchor.isEmpty()) OpenLink(anchor);
    }
  }
  return OXNForm::eventFilter(watched, event);
}

// Addresses refused by LinkMayBeOpened are not opened and give false. The OpenUrl hook, when set,
// replaces the desktop handler.
bool TTextEditForm::OpenLink(const QString& address) {
  if (!LinkMayBeOpened(address.toStdString())) return false;
  if (OpenUrl)
    OpenUrl(address);
  else
    QDesktopServices::openUrl(QUrl(address));
  return true;
}

// FUpdating stays raised while the states are written, so the toolbar handlers ignore anything
// that fires in between.
void TTextEditForm::SyncToolbar() {
  FUpdating = true;
  QTextCharFormat f = FEditor->currentCharFormat();
  // Any weight at or above Bold, such as Black, shows the bold button as checked.
  FBold->setChecked(f.fontWeight() >= QFont::Bold);
  FItalic->setChecked(f.fontItalic());
  FUnderline->setChecked(f.fontUnderline());
  FStrike->setChecked(f.fontStrikeOut());
  FSub->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSubScript);
  FSuper->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSuperScript);
  QTextList* list = FEditor->textCursor().currentList();
  FBullets->setChecked(list && list->format().style() == QTextListFormat::ListDisc);
  FNumbering->setChecked(list && list->format().style() == QTextListFormat::ListDecimal);
  QFont font = f.font();
  FFontBox->setCurrentText(font.family());
  // A format with no size of its own reports a point size of zero or less, so the editor's font
  // size is shown instead.
  FSizeBox->setCurrentText(QString::number(font.pointSizeF() > 0 ? font.pointSizeF() : FEditor->font().pointSizeF()));
  // Only the horizontal bits are compared; AlignLeading also checks the left button, at index 0.
  Qt::Alignment align = FEditor->alignment() & Qt::AlignHorizontal_Mask;
  const Qt::Alignment aligns[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  for (int i = 0; i < 4; ++i) FAlign[i]->setChecked(align == aligns[i] || (i == 0 && align == Qt::AlignLeading));
  FUpdating = false;
}

// The level's kind moves first: the editor reports an emptied stack while it undoes or redoes.
void TTextEditForm::Undo() {
  // This does nothing when the document has nothing to undo. When no kind is recorded for the
  // level, none moves, and the undo still happens.
  if (!FEditor->document()->isUndoAvailable()) return;
  if (!FUndoKinds.empty()) {
    FRedoKinds.push_back(FUndoKinds.back());
    FUndoKinds.pop_back();
  }
  FEditor->undo();
  UpdateUndoHints();
  SyncToolbar();
}

void TTextEditForm::Redo() {
  if (!FEditor->document()->isRedoAvailable()) return;
  if (!FRedoKinds.empty()) {
    FUndoKinds.push_back(FRedoKinds.back());
    FRedoKinds.pop_back();
  }
  FEditor->redo();
  UpdateUndoHints();
  SyncToolbar();
}

QString TTextEditForm::UndoHintText() const { return FUndo->toolTip(); }
QString TTextEditForm::RedoHintText() const { return FRedo->toolTip(); }

// Each tooltip names the kind of the top level of its stack, or the unknown kind when the stack is
// empty.
void TTextEditForm::UpdateUndoHints() {
  FUndo->setToolTip(QString::fromStdString(UndoHint(false, FUndoKinds.empty() ? TUndoKind::ukUnknown : FUndoKinds.back())));
  FRedo->setToolTip(QString::fromStdString(UndoHint(true, FRedoKinds.empty() ? TUndoKind::ukUnknown : FRedoKinds.back())));
}

QString TTextEditForm::CaretStatus() const { return FCaretLabel->text(); }
QString TTextEditForm::SizeStatus() const { return FSizeLabel->text(); }

// The line and column are 1-based. The size subtracts one because characterCount includes the
// closing paragraph separator, so an empty document shows 0.
void TTextEditForm::UpdateStatus() {
  QTextCursor cursor = FEditor->textCursor();
  FCaretLabel->setText(QString::fromStdString(CaretStatusText(cursor.blockNumber() + 1, cursor.positionInBlock() + 1)));
  FSizeLabel->setText(QString::fromStdString(SizeStatusText(FEditor->document()->characterCount() - 1)));
}

// The search goes forward from the caret with default flags, so case and whole-word choices made
// in the replace dialog do not apply here. A failed search beeps and shows a warning.
void TTextEditForm::FindNext() {
  if (FSearch.isEmpty()) return;
  if (!FEditor->find(FSearch)) {
    QApplication::beep();
    ShowWarningBox(this, "Tekst \"" + FSearch.toStdString() + "\" nie został znaleziony.", "Edytor");
  }
  FEditor->setFocus();
}

// The report prints the editor's HTML, and in node mode it also gets the node. The scale is fixed
// at 100 percent and the gray, text and background options are off and locked.
void TTextEditForm::Print(const QString& printFile) {
  try {
    TPrintForm dialog(DBOwner(), this, false, false);
    OXNTextReport report(&dialog.Preview(), "RtfPrint");
    report.RichText = EditorHtml();
    report.Text = FFileEdit ? nullptr : Text();
    dialog.SetHeaderFooterVisible(false);
    dialog.BeginPropsLoading();
    TPrintOptions& o = dialog.Options();
    o.PrintGraysEnabled = o.PrintTextEnabled = o.PrintBackgroundEnabled = false;
    o.PrintGrays = o.PrintText = o.PrintBackground = false;
    o.ScaleEnabled = true;
    o.Scale = TScaleChoice::sc100;
    o.ScaleValue = 100;
    o.AlignEnabled = true;
    dialog.EndPropsLoading();
    dialog.SetReport(&report);
    // With a file name, the last entry of the printer list is chosen and printing starts without
    // showing the dialog. Without one, the dialog is shown only when the report was not cancelled.
    if (!printFile.isEmpty()) {
      dialog.SetPdfFileName(printFile);
      dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
      dialog.Print();
    } else if (!report.Canceled) {
      dialog.ShowModal(true);
    }
  } catch (const std::exception& e) {
    ShowErrorBox(this, std::string("Wystąpił błąd podczas tworzenia wydruku: ") + e.what(), "Błąd podczas wydruku");
  }
}

// Reads the attributes of the caret's block and lets the AskParagraph hook or the dialog edit
// them. Only when they are confirmed is the result merged into the block, so properties the
// attributes do not cover are kept.
void TTextEditForm::FormatParagraph() {
  if (FUpdating) return;
  QTextCursor cursor = FEditor->textCursor();
  TParaAttributes attributes = ParaAttributesOf(cursor.blockFormat());
  const bool confirmed = AskParagraph ? AskParagraph(attributes) : EditParagraphFormat(this, attributes);
  if (confirmed) {
    QTextBlockFormat format;
    ApplyParaAttributes(attributes, format);
    cursor.mergeBlockFormat(format);
    SyncToolbar();
  }
  FEditor->setFocus();
}

namespace {

void TextNotFound(QWidget* where, const QString& text) {
  QApplication::beep();
  ShowWarningBox(where, "Tekst \"" + text.toStdString() + "\" nie został znaleziony.", "Edytor");
}

}  // namespace

// The selection is replaced only when it equals what, compared with the chosen case rule; then the
// next match is searched for. So the first press on unselected text only finds, and the second
// press replaces. The whole-word flag is not used in the comparison.
bool TTextEditForm::ReplaceNext(const QString& what, const QString& with, QTextDocument::FindFlags flags) {
  if (what.isEmpty()) return false;
  QTextCursor cursor = FEditor->textCursor();
  const Qt::CaseSensitivity cs = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (cursor.hasSelection() && QString::compare(cursor.selectedText(), what, cs) == 0) {
    cursor.insertText(with);
    FEditor->setTextCursor(cursor);
  }
  FSearch = what;
  if (FEditor->find(what, flags)) return true;
  TextNotFound(this, what);
  return false;
}

// All replacements happen inside one edit block, so a single undo reverts all of them. The count
// of replacements is returned, and zero also shows the not-found warning.
int TTextEditForm::ReplaceAll(const QString& what, const QString& with, QTextDocument::FindFlags flags) {
  if (what.isEmpty()) return 0;
  QTextDocument* document = FEditor->document();
  QTextCursor block(document);
  block.beginEditBlock();
  int count = 0;
  // Each search starts after the text just put in, so a replacement holding the searched text ends.
  for (QTextCursor found = document->find(what, 0, flags); !found.isNull(); found = document->find(what, found, flags)) {
    found.insertText(with);
    ++count;
  }
  block.endEditBlock();
  FSearch = what;
  if (count == 0) TextNotFound(this, what);
  return count;
}

// The dialog is built once, kept in FReplaceDialog and shown again on later calls, with its fields
// as the user left them. The find field is located by its object name and refilled with the
// current selection, if there is one.
QDialog* TTextEditForm::ShowReplaceDialog() {
  if (!FReplaceDialog) {
    auto* dialog = new QDialog(this);
    FReplaceDialog = dialog;
    dialog->setWindowTitle(Q("Zamień"));
    auto* layout = new QGridLayout(dialog);
    auto* what = new QLineEdit(dialog);
    what->setObjectName("editFind");
    auto* with = new QLineEdit(dialog);
    with->setObjectName("editReplace");
    auto* matchCase = new QCheckBox(Q("Uwzględniaj wielkość liter"), dialog);
    auto* wholeWords = new QCheckBox(Q("Tylko całe wyrazy"), dialog);
    layout->addWidget(new QLabel(Q("Znajdź:"), dialog), 0, 0);
    layout->addWidget(what, 0, 1);
    layout->addWidget(new QLabel(Q("Zamień na:"), dialog), 1, 0);
    layout->addWidget(with, 1, 1);
    layout->addWidget(matchCase, 2, 1);
    layout->addWidget(wholeWords, 3, 1);
    auto* buttons = new QVBoxLayout;
    auto* findNext = new QPushButton(Q("Znajdź następny"), dialog);
    auto* replace = new QPushButton(Q("Zamień"), dialog);
    auto* replaceAll = new QPushButton(Q("Zamień wszystko"), dialog);
    auto* cancel = new QPushButton(Q("Anuluj"), dialog);
    findNext->setDefault(true);
    for (QPushButton* b : {findNext, replace, replaceAll, cancel}) buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons, 0, 2, 5, 1);
    auto flags = [matchCase, wholeWords] {
      QTextDocument::FindFlags f;
      if (matchCase->isChecked()) f |= QTextDocument::FindCaseSensitively;
      if (wholeWords->isChecked()) f |= QTextDocument::FindWholeWords;
      return f;
    };
    // Find next in the dialog uses the dialog's flags and reports a failure over the dialog, not
    // over the editor.
    QObject::connect(findNext, &QPushButton::clicked, dialog, [this, what, flags] {
      if (what->text().isEmpty()) return;
      FSearch = what->text();
      if (!FEditor->find(FSearch, flags())) TextNotFound(FReplaceDialog, FSearch);
    });
    QObject::connect(replace, &QPushButton::clicked, dialog,
                     [this, what, with, flags] { ReplaceNext(what->text(), with->text(), flags()); });
    QObject::connect(replaceAll, &QPushButton::clicked, dialog,
                     [this, what, with, flags] { ReplaceAll(what->text(), with->text(), flags()); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
  }
  if (auto* what = FReplaceDialog->findChild<QLineEdit*>("editFind")) {
    const QString selected = FEditor->textCursor().selectedText();
    if (!selected.isEmpty()) what->setText(selected);
    what->setFocus();
  }
  FReplaceDialog->show();
  FReplaceDialog->raise();
  return FReplaceDialog;
}

namespace {

// A picture file as an image and the bytes kept in the text with their MIME type: JPEG, PNG and GIF files
// as they are, bitmaps and metafiles (drawn at 96 dpi) as PNG. Null image when the bytes are no picture.
struct TEmbeddedPicture {
  QImage Image;
  QByteArray Bytes;
  QString Mime;
};

// The bytes are first tried as a metafile: MetafileSize expects a leading kind byte, which is why
// they are copied behind kPageImageMetafile. The size in page units is turned into pixels at 96
// dpi and clamped to 1–4000; a width of two inches in page units gives 192 pixels.
TEmbeddedPicture DecodePicture(const QByteArray& data) {
  TEmbeddedPicture picture;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
  std::vector<uint8_t> withKind(static_cast<size_t>(data.size()) + 1);
  withKind[0] = kPageImageMetafile;
  std::copy(bytes, bytes + data.size(), withKind.begin() + 1);
  double w = 0, h = 0;
  if (MetafileSize(withKind, w, h) && w > 0 && h > 0) {
    const double scale = 96.0 / kPageUnitsPerInch;
    const int pw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, 4000);
    const int ph = std::clamp(static_cast<int>(std::lround(h * scale)), 1, 4000);
    picture.Image = QImage(pw, ph, QImage::Format_RGB32);
    picture.Image.fill(Qt::white);
    QPainter painter(&picture.Image);
    // After rounding and clamping, the painter is scaled so that the object's w×h rectangle fills
    // the image exactly.
    painter.scale(static_cast<double>(pw) / w, static_cast<double>(ph) / h);
    TDrawObject object;
    object.Kind = TDrawKind::dkPicture;
    object.Rect = {0, 0, w, h};
    object.Picture = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + data.size());
    TPagePainter().PaintObject(painter, object);
  } else {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken before read(). Formats other than the four listed, such as BMP, fall
    // through to PNG encoding below.
    const QByteArray format = reader.format().toLower();
    picture.Image = reader.read();
    if (picture.Image.isNull()) return {};
    if (format == "jpeg" || format == "jpg" || format == "png" || format == "gif") {
      picture.Bytes = data;
      picture.Mime = "image/" + QString::fromLatin1(format == "jpg" ? QByteArray("jpeg") : format);
      return picture;
    }
  }
  // Metafiles and the remaining raster formats are stored as PNG made from the decoded image.
  QBuffer png(&picture.Bytes);
  png.open(QIODevice::WriteOnly);
  picture.Image.save(&png, "PNG");
  picture.Mime = "image/png";
  return picture;
}

}  // namespace

// The picture is stored as a base64 data address. That address is registered as a document
// resource holding the decoded image, so the editor shows it without loading the address, and the
// HTML carries the bytes in the image's name. An unopenable or undecodable file shows an error box
// and returns false.
bool TTextEditForm::InsertPicture(const std::string& fileName) {
  QString name = QString::fromStdString(fileName);
  if (name.isEmpty()) {
    name = AskPictureName ? AskPictureName()
                          : QFileDialog::getOpenFileName(
                                this, Q("Wstaw obraz"), QString(),
                                Q("Obrazy (*.bmp *.emf *.wmf *.jpg *.jpeg *.gif *.png);;Mapy bitowe (*.bmp);;"
                                  "Metapliki (*.emf *.wmf);;Obrazy JPEG (*.jpg *.jpeg);;Obrazy GIF (*.gif)"));
    if (name.isEmpty()) return false;
  }
  QFile file(name);
  TEmbeddedPicture picture;
  if (file.open(QIODevice::ReadOnly)) picture = DecodePicture(file.readAll());
  if (picture.Image.isNull()) {
    ShowErrorBox(this, kGraphicsLoadErrorText, kErrorCaption);
    FEditor->setFocus();
    return false;
  }
  const QString address = "data:" + picture.Mime + ";base64," + QString::fromLatin1(picture.Bytes.toBase64());
  FEditor->document()->addResource(QTextDocument::ImageResource, QUrl(address), picture.Image);
  QTextImageFormat format;
  format.setName(address);
  // A picture wider than the page's text is shown at that width.
  double width = picture.Image.width(), height = picture.Image.height();
  // The room is the text width less 20, and at least 100; when the text width is unset, 600 is
  // used. For example, a 1000×500 picture with a text width of 620 gets a room of 600 and is shown
  // at 600×300.
  const double room = std::max(100.0, FEditor->document()->textWidth() > 0 ? FEditor->document()->textWidth() - 20 : 600.0);
  if (width > room) {
    height = height * room / width;
    width = room;
  }
  format.setWidth(width);
  format.setHeight(height);
  FEditor->textCursor().insertImage(format);
  FEditor->setFocus();
  return true;
}

// Rows and columns are clamped to 1–100. The table spans the full width with one collapsed solid
// border, and the caret moves to its first cell.
void TTextEditForm::InsertTable(int rows, int columns) {
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderCollapse(true);
  format.setCellPadding(3);
  format.setCellSpacing(0);
  format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  QTextCursor cursor = FEditor->textCursor();
  QTextTable* table = cursor.insertTable(std::clamp(rows, 1, 100), std::clamp(columns, 1, 100), format);
  FEditor->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
  FEditor->setFocus();
}

// The address is trimmed and has to pass LinkMayBeOpened, otherwise nothing is inserted. The link
// copies the caret's format and adds the anchor, link colour and underline. With an empty text,
// the address itself is shown.
bool TTextEditForm::InsertLink(const QString& address, const QString& text) {
  const QString target = address.trimmed();
  if (!LinkMayBeOpened(target.toStdString())) return false;
  QTextCursor cursor = FEditor->textCursor();
  const QTextCharFormat plain = cursor.charFormat();
  QTextCharFormat link = plain;
  link.setAnchor(true);
  link.setAnchorHref(target);
  link.setForeground(palette().color(QPalette::Link));
  link.setFontUnderline(true);
  cursor.insertText(text.isEmpty() ? target : text, link);
  // The caret's previous format is restored, so text typed after the link is not part of it.
  cursor.setCharFormat(plain);
  FEditor->setTextCursor(cursor);
  FEditor->setFocus();
  return true;
}

void TTextEditForm::InsertHorizontalLine() {
  // The line is a paragraph of its own; the caret goes on in a plain paragraph after it.
  QTextCursor cursor = FEditor->textCursor();
  QTextBlockFormat plain = cursor.blockFormat();
  // The ruler property is removed from the copy, so the paragraph after the line does not draw a
  // line of its own.
  plain.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
  QTextBlockFormat rule;
  rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
  // Both blocks go in as one edit block, so one undo removes the line and the paragraph after it.
  cursor.beginEditBlock();
  cursor.insertBlock(rule);
  cursor.insertBlock(plain);
  cursor.endEditBlock();
  FEditor->setTextCursor(cursor);
  FEditor->setFocus();
}

// A new dialog is built on each call and deletes itself when closed. Pages are added in the same
// order as the list rows, so the row number selects the page.
QDialog* TTextEditForm::ShowInsertObjectDialog() {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(Q("Wstaw obiekt"));
  auto* layout = new QGridLayout(dialog);
  auto* kinds = new QListWidget(dialog);
  kinds->setObjectName("listKinds");
  kinds->addItems({Q("Tabela"), Q("Łącze"), Q("Linia pozioma"), Q("Obraz z pliku")});
  kinds->setFixedWidth(160);
  layout->addWidget(new QLabel(Q("Rodzaj obiektu:"), dialog), 0, 0);
  layout->addWidget(kinds, 1, 0);
  auto* pages = new QStackedWidget(dialog);
  layout->addWidget(pages, 1, 1);

  auto* tablePage = new QWidget(pages);
  auto* tl = new QFormLayout(tablePage);
  auto* rows = new QSpinBox(tablePage);
  rows->setObjectName("editRows");
  rows->setRange(1, 100);
  rows->setValue(2);
  auto* columns = new QSpinBox(tablePage);
  columns->setObjectName("editColumns");
  columns->setRange(1, 100);
  columns->setValue(2);
  tl->addRow(Q("Wiersze:"), rows);
  tl->addRow(Q("Kolumny:"), columns);
  pages->addWidget(tablePage);

  auto* linkPage = new QWidget(pages);
  auto* ll = new QFormLayout(linkPage);
  auto* address = new QLineEdit(linkPage);
  address->setObjectName("editAddress");
  address->setPlaceholderText(Q("https://"));
  auto* text = new QLineEdit(linkPage);
  text->setObjectName("editText");
  ll->addRow(Q("Adres:"), address);
  ll->addRow(Q("Tekst:"), text);
  ll->addRow(new QLabel(Q("Adresy http, https lub mailto."), linkPage));
  pages->addWidget(linkPage);

  auto note = [&](const char* caption) {
    auto* label = new QLabel(Q(caption), pages);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pages->addWidget(label);
    return label;
  };
  note("Pozioma linia oddzielająca na całą szerokość tekstu.");
  note("Obraz z pliku (mapa bitowa, metaplik, JPEG, GIF lub PNG) zapisany w dokumencie.");
  QObject::connect(kinds, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
  kinds->setCurrentRow(0);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(Q("OK"), dialog);
  auto* cancel = new QPushButton(Q("Anuluj"), dialog);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 2, 0, 1, 2);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, [this, dialog, kinds, rows, columns, address, text] {
    switch (kinds->currentRow()) {
      case 0: InsertTable(rows->value(), columns->value()); break;
      case 1:
        // A refused link shows an error and returns before accept, so the dialog stays open with
        // the focus on the address.
        if (!InsertLink(address->text(), text->text())) {
          ShowErrorBox(dialog, "Łącze może prowadzić tylko pod adres http, https lub mailto.", "Wstaw obiekt");
          address->setFocus();
          return;
        }
        break;
      case 2: InsertHorizontalLine(); break;
      default:
        // For a picture the dialog is hidden first, then the file is asked for, and the dialog is
        // accepted whether or not a picture was inserted.
        dialog->hide();
        InsertPicture();
        break;
    }
    dialog->accept();
  });
  dialog->show();
  return dialog;
}

}  // namespace kv
