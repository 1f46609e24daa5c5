// The update window (AutoUpdateFrm.h).
#include "app/AutoUpdateFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "bridge/QtBridge.h"

namespace kv {

namespace {

using UIBridge::Q;  // the one conversion of the program's texts for the window

// A button marked as needing raised rights (the shield where the style has one).
void MarkElevation(QPushButton* button, bool needed) {
  // The property lets a style sheet or a test read whether the button needs raised rights. An
  // empty QIcon removes the shield when it is not needed, so the same button can be switched both
  // ways; ShowDone does this for btnDone after each update.
  button->setProperty("needsElevation", needed);
  button->setIcon(needed ? button->style()->standardIcon(QStyle::SP_VistaShield) : QIcon());
}

// Builds one of the two file tables, with the columns description, size in kB and file name. With
// lastColumnAuto true, the file-name column also stretches over the remaining width (the optional
// list). With false, that column is fixed at 130 pixels and only the description column stretches.
QTreeWidget* FileList(bool lastColumnAuto) {
  auto* list = new QTreeWidget;
  list->setColumnCount(3);
  list->setHeaderLabels({QString::fromUtf8("Opis"), QString::fromUtf8("Rozmiar kB"), QString::fromUtf8("Nazwa pliku")});
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* header = list->header();
  header->setStretchLastSection(lastColumnAuto);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->resizeSection(1, 70);
  if (!lastColumnAuto) header->resizeSection(2, 130);
  // Right-aligns the size header so it lines up with the right-aligned size cells that
  // ShowUpdateContent sets on each row.
  list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  return list;
}

QLabel* NewsLink(const std::string& url) {
  // The URL is HTML-escaped before it goes into the href, so a quote or ampersand in it cannot end
  // the attribute early. setOpenExternalLinks lets Qt open the link itself, so no click handler is
  // needed.
  auto* link = new QLabel("<a href=\"" + Q(url).toHtmlEscaped() + "\">" + QString::fromUtf8("Co nowego?") + "</a>");
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  link->setOpenExternalLinks(true);
  return link;
}

// A page: its text on top, what follows, and its buttons at the bottom right.
QWidget* Page(const QString& text, std::initializer_list<QWidget*> body, std::initializer_list<QPushButton*> buttons) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // Zero margins leave the window's outer layout as the only source of spacing around each page.
  layout->setContentsMargins(0, 0, 0, 0);
  // An empty text adds no label; the EULA page passes {} and shows only its text box.
  if (!text.isEmpty()) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  for (QWidget* w : body) layout->addWidget(w);
  // A page without a body gets a stretch, so its button row sits at the bottom of the page rather
  // than just under the text.
  if (body.size() == 0) layout->addStretch(1);
  auto* row = new QHBoxLayout;
  // The leading stretch pushes the buttons to the right end of the row.
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  layout->addLayout(row);
  return page;
}

}  // namespace

TAutoUpdateForm::TAutoUpdateForm(QWidget* owner, std::string newsUrl)
    : OXNForm(nullptr, owner, false, false), FNewsUrl(std::move(newsUrl)) {
  setWindowTitle(QString::fromUtf8(kCaption));
  // Default question box, modal over this window. A warning makes No the default, so Enter alone
  // does not confirm it; btnDownloadCancelButtonClick asks about aborting this way. Assigning Ask
  // replaces this box.
  Ask = [this](const std::string& text, const std::string& caption, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, Q(caption), Q(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(warning ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
  };
  // Must run before ShowPage, which uses Pages and every default-capable button.
  BuildPages();
  // FormCreate: the start page; a restart is offered as "Uruchom ponownie".
  ShowPage(tsStart);
  // Same value as the member's initializer; SetAutoRestart may change it before ShowDone reads it.
  FAutoRestart = true;
}

TAutoUpdateForm::~TAutoUpdateForm() {
  // The engine is not owned and may outlive the window, so its progress callback is unhooked here;
  // otherwise a later download would call Progress on a destroyed form.
  if (FAutoupdate) FAutoupdate->OnFileDownload = nullptr;
}

void TAutoUpdateForm::BuildPages() {
  // Makes each button and connects its clicked signal to a member function through a
  // pointer-to-member. Each handler therefore stays an ordinary public method that can be called
  // without a click.
  const auto button = [this](const char* text, void (TAutoUpdateForm::*click)()) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    QObject::connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
    return b;
  };
  btnStart = button("Start", &TAutoUpdateForm::btnStartClick);
  tsStart = Page(QString::fromUtf8("Naciśnij start aby rozpocząć sprawdzanie dostępności aktualizacji ..."), {},
                 {btnStart});
  tsConnecting = Page(QString::fromUtf8("Łączę się z serwerem aktualizacyjnym, proszę czekać ..."), {}, {});

  lblTotalSize = new QLabel(QString::fromUtf8("Łączny rozmiar plików:"));
  FilesList = FileList(false);
  ObsoleteFilesList = FileList(true);
  QObject::connect(ObsoleteFilesList, &QTreeWidget::itemChanged, this,
                   [this](QTreeWidgetItem* item, int column) {
                     // Only column 0 holds the check box; changes in the other columns are
                     // ignored.
                     if (column == 0) ObsoleteFilesListChange(item);
                   });
  FilesTabs = new QTabWidget;
  FilesTabs->addTab(FilesList, QString::fromUtf8("Obowiązkowe"));
  FilesTabs->addTab(ObsoleteFilesList, QString::fromUtf8("Opcjonalne i nieaktualne"));
  auto* sizeRow = new QWidget;
  auto* sizeLayout = new QHBoxLayout(sizeRow);
  sizeLayout->setContentsMargins(0, 0, 0, 0);
  sizeLayout->addWidget(lblTotalSize, 1);
  sizeLayout->addWidget(NewsLink(FNewsUrl));
  btnDownload = button("Pobierz", &TAutoUpdateForm::btnDownloadClick);
  // Both "Pobierz" and "Akceptuję" can lead straight into PerformUpdate, so both carry the
  // elevation mark from the start.
  MarkElevation(btnDownload, true);
  btnCancelUpdateButton = button("Anuluj", &TAutoUpdateForm::btnCancelUpdateButtonClick);
  tsUpdateContent = Page(QString::fromUtf8("Dostępne są nowe, ulepszone lub opcjonalne elementy programu :"),
                         {FilesTabs, sizeRow}, {btnDownload, btnCancelUpdateButton});

  txtEULA = new QTextEdit;
  txtEULA->setReadOnly(true);
  btnAcceptEULA = button("Akceptuję", &TAutoUpdateForm::btnAcceptEULAClick);
  MarkElevation(btnAcceptEULA, true);
  // Cancel on the EULA page reuses the update-cancel handler, which only closes the window; the OK
  // buttons of the no-update and failure pages reuse it as well.
  btnCancelEULA = button("Anuluj", &TAutoUpdateForm::btnCancelUpdateButtonClick);
  tsEULA = Page({}, {txtEULA}, {btnAcceptEULA, btnCancelEULA});

  FileLabel = new QLabel;
  FileProgress = new QProgressBar;
  TotalProgress = new QProgressBar;
  auto* progress = new QWidget;
  auto* grid = new QVBoxLayout(progress);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* current = new QHBoxLayout;
  current->addWidget(new QLabel(QString::fromUtf8("Bieżący plik :")));
  current->addWidget(FileLabel, 1);
  grid->addLayout(current);
  grid->addWidget(FileProgress);
  grid->addWidget(new QLabel(QString::fromUtf8("Wszystkie pliki :")));
  grid->addWidget(TotalProgress);
  grid->addStretch(1);
  grid->addWidget(NewsLink(FNewsUrl));
  btnDownloadCancelButton = button("Anuluj", &TAutoUpdateForm::btnDownloadCancelButtonClick);
  tsDownloading = Page(QString::fromUtf8("Postęp pobierania plików :"), {progress}, {btnDownloadCancelButton});

  lblRestart = new QLabel(
      QString::fromUtf8("Wymagane jest ponowne uruchomienie programu, \r\nnaciśnij przycisk Uruchom ponownie."));
  lblRestartChoose = new QLabel(QString::fromUtf8(
      "Aby dokończyć aktualizację wymagane jest ponowne \r\nuruchomienie programu, czy zrestartować serwer "
      "automatycznie?"));
  auto* doneBody = new QWidget;
  auto* doneLayout = new QVBoxLayout(doneBody);
  doneLayout->setContentsMargins(0, 0, 0, 0);
  doneLayout->addWidget(lblRestart);
  doneLayout->addWidget(lblRestartChoose);
  doneLayout->addStretch(1);
  btnDone = button("Uruchom ponownie", &TAutoUpdateForm::btnDoneClick);
  btnManualRestart = button("Nie, zrobię to później", &TAutoUpdateForm::btnManualRestartClick);
  tsDone = Page(QString::fromUtf8("Aktualizacja zakończona ..."), {doneBody}, {btnDone, btnManualRestart});

  btnNoUpdate = button("OK", &TAutoUpdateForm::btnCancelUpdateButtonClick);
  tsNoUpdate =
      Page(QString::fromUtf8("Nie ma żadnych nowych komponentów do zainstalowania."), {}, {btnNoUpdate});
  btnUpdateFailed = button("OK", &TAutoUpdateForm::btnCancelUpdateButtonClick);
  lblFailureCause = new QLabel;
  lblFailureCause->setWordWrap(true);
  lblFailureCause->setTextFormat(Qt::PlainText);
  lblFailureCause->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFailureCause->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The engine's error text can be long; the scroll area keeps it inside the fixed window size.
  // setWidgetResizable makes the label follow the area's width, which word wrap needs.
  auto* causeArea = new QScrollArea;
  causeArea->setWidget(lblFailureCause);
  causeArea->setWidgetResizable(true);
  causeArea->setFrameShape(QFrame::NoFrame);
  tsUpdateFailed = Page(QString::fromUtf8("Wystąpił błąd w czasie pobierania aktualizacji."), {causeArea},
                        {btnUpdateFailed});

  Pages = new QStackedWidget;
  // The first widget added is shown by default, so tsStart is current even before ShowPage runs;
  // every later switch selects by widget, not by index.
  for (QWidget* page : {tsStart, tsConnecting, tsUpdateContent, tsEULA, tsDownloading, tsDone, tsNoUpdate,
                        tsUpdateFailed})
    Pages->addWidget(page);

  auto* picture = new QLabel;
  picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(64, 64));
  picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  picture->setFixedWidth(96);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture);
  layout->addWidget(Pages, 1);
  // The window has a fixed size, so changing pages never resizes it.
  setFixedSize(627, 321);
}

void TAutoUpdateForm::ShowPage(QWidget* page) {
  Pages->setCurrentWidget(page);
  // The page's default button: the last one made default on it.
  for (QPushButton* b : {btnStart, btnDownload, btnAcceptEULA, btnDone, btnNoUpdate, btnUpdateFailed})
    b->setDefault(page->isAncestorOf(b));
}

void TAutoUpdateForm::SetAutoupdate(TAutoupdate* engine) {
  // The previous engine is unhooked first, so it stops reporting to this window once it is
  // replaced. A nullptr engine unbinds it and leaves the current page as it is.
  if (FAutoupdate) FAutoupdate->OnFileDownload = nullptr;
  FAutoupdate = engine;
  if (!engine) return;
  engine->OnFileDownload = [this] { Progress(); };
  if (engine->Opened) {
    ShowUpdateContent();
  } else {
    ShowPage(tsStart);
  }
}

void TAutoUpdateForm::btnStartClick() {
  ShowPage(tsConnecting);
  // Repaints the connecting page before OpenUpdateServer blocks; without it the start page would
  // stay on screen while the connection is made. If the server cannot be opened, the engine's
  // LastError appears on the failure page.
  QCoreApplication::processEvents();
  if (FAutoupdate->OpenUpdateServer(false)) {
    ShowUpdateContent();
  } else {
    ShowFailed();
  }
}

void TAutoUpdateForm::ShowUpdateContent() {
  // setCheckState emits itemChanged. FFilling makes ObsoleteFilesListChange ignore those signals
  // while rows are added, and it is cleared on both ways out of this method.
  FFilling = true;
  FilesList->clear();
  ObsoleteFilesList->clear();
  if (FAutoupdate->ModifiedFiles().empty()) {
    FFilling = false;
    ShowPage(tsNoUpdate);
    return;
  }
  ShowPage(tsUpdateContent);
  for (TRemoteFile& file : FAutoupdate->ModifiedFiles()) {
    auto* row = new QTreeWidgetItem(
        QStringList{Q(file.Description.empty() ? file.Name : file.Description), Q(SizeKB(file.Size)), Q(file.Name)});
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // The row keeps a pointer to the engine's TRemoteFile; ObsoleteFilesListChange reads it back
    // and writes the tick into that same record.
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&file)));
    if (file.Obsolete) {
      // Each optional file starts unselected, matching its unchecked box, so every time the list
      // is rebuilt the optional choice begins empty.
      file.DoOptionalUpdate = false;
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      ObsoleteFilesList->addTopLevelItem(row);
    } else {
      FilesList->addTopLevelItem(row);
    }
  }
  FFilling = false;
  UpdateSelection("Łączny rozmiar plików do pobrania: ");
  // The optional tab opens first only when there are no obligatory files. For example, 0
  // obligatory and 2 optional open the optional tab; 1 and 2 open the obligatory tab.
  FilesTabs->setCurrentWidget(FilesList->topLevelItemCount() == 0 && ObsoleteFilesList->topLevelItemCount() > 0
                                  ? static_cast<QWidget*>(ObsoleteFilesList)
                                  : static_cast<QWidget*>(FilesList));
}

void TAutoUpdateForm::UpdateSelection(const char* sizeWording) {
  // Recalculated before TotalBytesToUpdateKB and FilesSelected are read, so the label and the
  // button both reflect the current ticks.
  FAutoupdate->CalcUpdateSize();
  lblTotalSize->setText(QString::fromUtf8(sizeWording) + Q(FAutoupdate->TotalBytesToUpdateKB()) + " kB");
  btnDownload->setEnabled(FAutoupdate->FilesSelected());
}

void TAutoUpdateForm::ObsoleteFilesListChange(QTreeWidgetItem* item) {
  if (FFilling || item == nullptr) return;
  auto* file = static_cast<TRemoteFile*>(item->data(0, Qt::UserRole).value<void*>());
  // A row without a stored file pointer changes nothing.
  if (file == nullptr) return;
  file->DoOptionalUpdate = item->checkState(0) == Qt::Checked;
  UpdateSelection("Łączny rozmiar plików: ");
}

void TAutoUpdateForm::btnDownloadClick() {
  if (!FAutoupdate->FilesSelected()) {
    // With nothing selected, Yes cancels the whole update and closes the window; No returns to the
    // list.
    if (Ask(kEmptyListText, kEmptyListCaption, false)) close();
    return;
  }
  // The release's licence terms, when it has any, are accepted before anything is downloaded.
  if (!FAutoupdate->EULA.empty()) {
    txtEULA->setPlainText(Q(FAutoupdate->EULA));
    ShowPage(tsEULA);
    return;
  }
  StartDownload();
}

// The selection was already checked in btnDownloadClick before the terms page was shown.
void TAutoUpdateForm::btnAcceptEULAClick() { StartDownload(); }

void TAutoUpdateForm::StartDownload() {
  // Re-enables cancel, which an earlier abort request disabled, and resets the bars. processEvents
  // then paints the page before PerformUpdate blocks. An abort by the user closes the window
  // without showing the failure page.
  btnDownloadCancelButton->setEnabled(true);
  FileLabel->clear();
  FileProgress->setValue(0);
  TotalProgress->setValue(0);
  ShowPage(tsDownloading);
  QCoreApplication::processEvents();
  if (FAutoupdate->PerformUpdate(false)) {
    ShowDone();
  } else if (FAutoupdate->Aborted) {
    close();
  } else {
    ShowFailed();
  }
}

void TAutoUpdateForm::ShowFailed() {
  const std::string& cause = FAutoupdate->LastError;
  // With no cause, the label is hidden and only the page text remains; otherwise kCauseText
  // precedes the cause.
  lblFailureCause->setText(cause.empty() ? QString() : QString::fromUtf8(kCauseText) + Q(cause));
  lblFailureCause->setVisible(!cause.empty());
  ShowPage(tsUpdateFailed);
  btnUpdateFailed->setFocus();
}

// Progress bars count kilobytes: a file of the manifest may be larger than a progress bar's int range in
// bytes is comfortable with.
void TAutoUpdateForm::Progress() {
  FileLabel->setText(Q(FAutoupdate->CurrentFile));
  // The +1 keeps the maximum above zero: a 0-byte file gives a maximum of 1, not 0, which Qt would
  // show as a busy bar. A 2048-byte file gives a maximum of 3 and, when complete, a value of 2.
  FileProgress->setMaximum(static_cast<int>(FAutoupdate->CurrentFileSize / 1024 + 1));
  FileProgress->setValue(static_cast<int>(FAutoupdate->CurrentFileDownloaded / 1024));
  TotalProgress->setMaximum(static_cast<int>(FAutoupdate->TotalBytesToUpdate / 1024 + 1));
  TotalProgress->setValue(static_cast<int>(FAutoupdate->BytesLoaded / 1024));
  // Keeps the window and its cancel button alive during the download.
  QCoreApplication::processEvents();
}

void TAutoUpdateForm::btnDownloadCancelButtonClick() {
  // A No answer leaves the download running. Yes disables the button, so no second abort request
  // can be made, and asks the engine to stop. PerformUpdate then returns with Aborted set, and
  // StartDownload closes the window.
  if (!Ask(kAbortText, kAbortCaption, true)) return;
  btnDownloadCancelButton->setEnabled(false);
  FAutoupdate->AbortUpdate();
}

void TAutoUpdateForm::ShowDone() {
  // Without a restart, btnDone reads OK without a shield and both restart texts are hidden. With a
  // restart and FAutoRestart true, only lblRestart shows. With FAutoRestart false, the question
  // label and "Nie, zrobię to później" show.
  const bool restart = FAutoupdate->RestartNeeded();
  MarkElevation(btnDone, restart);
  lblRestart->setVisible(restart && FAutoRestart);
  lblRestartChoose->setVisible(restart && !FAutoRestart);
  btnManualRestart->setVisible(restart && !FAutoRestart);
  btnDone->setText(QString::fromUtf8(restart ? "Uruchom ponownie" : "OK"));
  ShowPage(tsDone);
  btnDone->setFocus();
}

void TAutoUpdateForm::btnCancelUpdateButtonClick() { close(); }

void TAutoUpdateForm::btnDoneClick() {
  // Restart() reports this to the caller; btnManualRestartClick sets it back to false, so only
  // this button leaves it true.
  FRestart = true;
  close();
}

void TAutoUpdateForm::btnManualRestartClick() {
  FRestart = false;
  close();
}

}  // namespace kv
