/*
 * Shows the dialog in which the user picks the folder for the local databases and settings files,
 * and leaves every rule to TLocalStoragePathCore. The dialog only moves values between its
 * controls and the core: showing loads the core's path and check state into the controls, and OK
 * hands them back to the core's Ok. Cancel, Esc and the close button all go through the core's
 * Cancel, and each closes the dialog only when the core agrees. The core's questions appear
 * through TStoragePathMessageBoxes, which turns a box description into a QMessageBox and maps the
 * pressed button back. ChooseLocalStoragePath seeds the core from the settings, runs the dialog
 * modally and passes the outcome to ApplyStoragePathChoice.
 */
#include "windows/LocalStoragePathFrm.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/QtBridge.h"

namespace kv {

// Builds a modal message box from the description, parented to FParent, and blocks until the user
// answers.
TStoragePathAnswer TStoragePathMessageBoxes::Show(const TStoragePathBox& box) {
  QMessageBox message(FParent);
  message.setWindowTitle(QString::fromUtf8(box.Caption));
  message.setText(QString::fromUtf8(box.Text));
  switch (box.Icon) {
    case TStoragePathIcon::Information: message.setIcon(QMessageBox::Information); break;
    case TStoragePathIcon::Question: message.setIcon(QMessageBox::Question); break;
    case TStoragePathIcon::Warning: message.setIcon(QMessageBox::Warning); break;
    case TStoragePathIcon::Error: message.setIcon(QMessageBox::Critical); break;
  }
  // The Yes/No/Cancel box defaults to Yes, while the Yes/No box defaults to No, so Enter alone
  // never confirms there.
  switch (box.Buttons) {
    case TStoragePathButtons::OK: message.setStandardButtons(QMessageBox::Ok); break;
    case TStoragePathButtons::YesNoCancel:
      message.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      message.setDefaultButton(QMessageBox::Yes);
      break;
    case TStoragePathButtons::YesNoDefaultNo:
      message.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      message.setDefaultButton(QMessageBox::No);
      break;
  }
  // button() returns null for a button the chosen set lacks, so only the buttons present get
  // Polish captions.
  if (QAbstractButton* b = message.button(QMessageBox::Yes)) b->setText(QStringLiteral("&Tak"));
  if (QAbstractButton* b = message.button(QMessageBox::No)) b->setText(QStringLiteral("&Nie"));
  if (QAbstractButton* b = message.button(QMessageBox::Cancel)) b->setText(QStringLiteral("Anuluj"));
  // Any result other than Yes, No or Ok counts as Cancel.
  switch (message.exec()) {
    case QMessageBox::Yes: return TStoragePathAnswer::Yes;
    case QMessageBox::No: return TStoragePathAnswer::No;
    case QMessageBox::Ok: return TStoragePathAnswer::OK;
    default: return TStoragePathAnswer::Cancel;
  }
}

// FCore is handed FBoxes unless a prompt is given; the header declares FBoxes before FCore, so
// FBoxes already exists when FCore is built.
TLocalStoragePathForm::TLocalStoragePathForm(QWidget* parent, IStoragePathPrompt* prompt)
    : QDialog(parent), FBoxes(this), FCore(prompt ? *prompt : FBoxes) {
  setWindowTitle(QStringLiteral("Ścieżka do lokalnych baz danych Kalvor XP"));
  setMinimumWidth(520);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Proszę podać scieżkę do katalogu w którym program będzie przechowywał bazy "
                                         "danych i pliki z ustawieniami."), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addSpacing(6);
  layout->addWidget(new QLabel(QStringLiteral("Ścieżka do lokalnych baz danych i plików ustawień:"), this));
  auto* pathRow = new QHBoxLayout();
  txtPath = new QLineEdit(this);
  pathRow->addWidget(txtPath, 1);
  btnBrowse = new QPushButton(QStringLiteral("..."), this);
  btnBrowse->setFixedWidth(32);
  pathRow->addWidget(btnBrowse);
  layout->addLayout(pathRow);
  layout->addSpacing(6);
  auto* checkRow = new QHBoxLayout();
  chkUseCustomStoragePath = new QCheckBox(this);
  checkRow->addWidget(chkUseCustomStoragePath, 0, Qt::AlignTop);
  lblUseCustomStoragePath = new QLabel(
      QStringLiteral("Użyj tej scieżki.<br><br><FONT color=\"#FF0000\"><B>Jeżeli odnaczysz ten przełącznik to program "
                     "będzie przechowywał lokalną bazę danych w katalogu z którego został uruchomiony.</B></FONT>"),
      this);
  lblUseCustomStoragePath->setTextFormat(Qt::RichText);
  lblUseCustomStoragePath->setWordWrap(true);
  // The filter lets a click on the rich-text caption act like a click on the check box (see
  // eventFilter).
  lblUseCustomStoragePath->installEventFilter(this);
  checkRow->addWidget(lblUseCustomStoragePath, 1);
  layout->addLayout(checkRow);
  layout->addStretch(1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Anuluj"), this);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  layout->addLayout(bottom);

  QObject::connect(btnOK, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [this] { OkClick(); }); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  QObject::connect(btnBrowse, &QPushButton::clicked, this, [this] {
    // The browse dialog starts at the typed path, and cancelling it (an empty result) leaves the
    // text unchanged.
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Wybierz katalog"), txtPath->text());
    if (!folder.isEmpty()) txtPath->setText(folder);
  });
}

bool TLocalStoragePathForm::eventFilter(QObject* watched, QEvent* event) {
  // The release is consumed, so the label itself does nothing further with the click.
  if (watched == lblUseCustomStoragePath && event->type() == QEvent::MouseButtonRelease) {
    chkUseCustomStoragePath->toggle();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TLocalStoragePathForm::LoadControls() {
  // Shown runs before the controls are filled from the core.
  FCore.Shown();
  txtPath->setText(UIBridge::Q(FCore.LocalStoragePath));
  chkUseCustomStoragePath->setChecked(FCore.UseCustomStoragePath);
}

void TLocalStoragePathForm::showEvent(QShowEvent* event) {
  // The controls are loaded before the base show, so the dialog first appears with the core's
  // current values.
  LoadControls();
  QDialog::showEvent(event);
}

void TLocalStoragePathForm::OkClick() {
  // When the core's Ok refuses, the dialog stays open with the user's input intact.
  if (FCore.Ok(txtPath->text().toStdString(), chkUseCustomStoragePath->isChecked())) accept();
}

void TLocalStoragePathForm::CancelClick() {
  // Calls QDialog::reject directly, because calling reject() here would loop back through the
  // override.
  if (FCore.Cancel()) QDialog::reject();
}

// Esc and the window's close button both land here, so the core can veto them exactly as it vetoes
// Anuluj.
void TLocalStoragePathForm::reject() { CancelClick(); }

bool ChooseLocalStoragePath(QWidget* owner, IStoragePathSettings& settings) {
  // No prompt is passed, so the core asks its questions through the dialog's own FBoxes.
  TLocalStoragePathForm form(owner);
  form.Core().LocalStoragePath = settings.LocalStoragePath();
  form.Core().UseCustomStoragePath = settings.UseCustomStoragePath();
  // The core's values were set before exec, so showEvent copies them into the controls; ok is true
  // only for an accepted dialog.
  const bool ok = form.exec() == QDialog::Accepted;
  // The apply step gets its own boxes parented to the owner, and it runs even after a cancel, with
  // ok false.
  TStoragePathMessageBoxes boxes(owner);
  return ApplyStoragePathChoice(ok, form.Core(), settings, boxes);
}

}  // namespace kv
