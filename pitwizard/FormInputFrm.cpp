/*
 * Implements two pieces of the wizard's input dialogs: an amount edit that shows two decimals with
 * a decimal comma, and a base dialog that loads a record into controls, tracks user edits,
 * validates, stores and asks on closing. Edit or EditNew keeps the callbacks and loads the
 * controls inside a loading bracket, so nothing counts as a change while loading. After that, each
 * user edit goes through Changed, which marks the dialog modified and recomputes. The Save button
 * runs SaveData and closes with mrOK, and Cancel closes with mrCancel. CloseQuery then decides
 * from the new and modified flags whether to ask.
 */
#include "pitwizard/FormInputFrm.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "bridge/QtBridge.h"
#include "controls/ScrollPanel.h"
#include "dbforms/InfoFrm.h"
#include "pitwizard/core/PITInputRules.h"
#include "vx/VXLibSystem.h"

namespace kv::pit {

TMoneyBox::TMoneyBox(QWidget* parent, bool readOnly) : QLineEdit(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Wide enough for amounts in the hundreds of millions, so no figure is cut off.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-999999999,99")) + 16);
  setReadOnly(readOnly);
  // A read-only box takes no focus, so Tab passes over it, and the window colour sets it apart
  // from editable boxes.
  if (readOnly) {
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet("QLineEdit { background: palette(window); }");
  }
  setText("0,00");
  // When editing finishes, the text is parsed and written back in the canonical form. For example,
  // "1 234,5" is read as 1234.5 and shown as "1234,50".
  connect(this, &QLineEdit::editingFinished, this, [this] { SetValue(Value()); });
}

// Spaces are removed and the comma becomes a point before parsing. Text that does not parse, or
// that parses to infinity or NaN, reads as 0.0, so "abc" gives 0.
double TMoneyBox::Value() const {
  QString t = text().trimmed();
  t.remove(' ');
  t.replace(',', '.');
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

// A small negative value such as -0.004 formats as "-0.00" and is shown as "0,00". setText is
// called only when the text differs, and it does not emit textEdited, so a value set from code is
// not tracked as a user change.
void TMoneyBox::SetValue(double value) {
  QString t = QString::number(value, 'f', 2);
  if (t == "-0.00") t = "0.00";
  t.replace('.', ',');
  if (t != text()) setText(t);
}

TFormInputForm::TFormInputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(nullptr, aOwner, autoFree, topLevel) {
  setWindowTitle(QString::fromUtf8("Formularz"));
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  // The content scrolls when the screen is lower than it (a laptop's).
  FClient = new QWidget;
  body->addWidget(new TScrollPanel(FClient, this), 1);
  // The body row must stay the first item of the outer layout, because AddHelpPane finds it as
  // layout()->itemAt(0).
  outer->addLayout(body, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  FCmdSave = new QPushButton(QString::fromUtf8("Zapisz"), this);
  FCmdAnuluj = new QPushButton(QString::fromUtf8("Anuluj"), this);
  FCmdSave->setDefault(true);
  buttons->addWidget(FCmdSave);
  buttons->addWidget(FCmdAnuluj);
  outer->addLayout(buttons);
  // The modal result is set to mrOK after the guarded save and before close, so the closing logic
  // knows how the dialog is being left.
  connect(FCmdSave, &QPushButton::clicked, this, [this] {
    UIBridge::Guarded(this, [this] { SaveData(); });
    SetModalResult(mrOK);
    close();
  });
  // mrCancel is set before close, so CloseQuery passes true as its cancel argument.
  connect(FCmdAnuluj, &QPushButton::clicked, this, [this] {
    SetModalResult(mrCancel);
    close();
  });
}

TFormInputForm& TFormInputForm::Edit(TProc onSaveProc, TProc onCloseProc) {
  FOnSaveProc = std::move(onSaveProc);
  FOnCloseProc = std::move(onCloseProc);
  FIsNew = false;
  LoadData();
  return *this;
}

TFormInputForm& TFormInputForm::EditNew(TProc onSaveProc, TProc onCloseProc) {
  FOnSaveProc = std::move(onSaveProc);
  FOnCloseProc = std::move(onCloseProc);
  FIsNew = true;
  LoadData();
  return *this;
}

// If LoadControls throws, the flags are still reset before the exception is rethrown, so Changed
// is not left switched off.
void TFormInputForm::LoadData() {
  // The defaults of a new record are filled outside the loading bracket, so their changes recompute.
  if (FIsNew) InitNew();
  FLoading = true;
  try {
    LoadControls();
  } catch (...) {
    FLoading = false;
    FModified = false;
    throw;
  }
  FLoading = false;
  FModified = false;
}

void TFormInputForm::Changed() {
  if (FLoading) return;
  FModified = true;
  Recalculate();
}

// textEdited fires only for typing by the user, not for setText, so loading and SetValue do not
// mark the dialog modified.
void TFormInputForm::Track(QLineEdit* edit) {
  connect(edit, &QLineEdit::textEdited, this, [this] { Changed(); });
}

// Answering No to the warning returns before StoreControls, leaving FModified and FIsNew as they
// were. FIsNew is cleared last, so AfterSave still sees IsNew() for a record saved for the first
// time.
void TFormInputForm::SaveData() {
  std::string msg;
  if (!Validate(msg)) {
    const TDialogResult answer = ShowInfo(nullptr, this, "Błąd kontroli danych",
                                          msg + "<br><br>Czy chcesz zapisać zmiany?", {btYes, btNo},
                                          pctExclamation, true);
    if (answer == drNo) return;
  }
  StoreControls();
  FModified = false;
  // The record is stored; an error of the save callback is shown to the user, not dropped.
  if (FOnSaveProc) UIBridge::Guarded(this, FOnSaveProc);
  AfterSave();
  FIsNew = false;
}

bool TFormInputForm::CanBeClosed(bool) { return !NeedSave(); }

// A missing question means the dialog closes without asking. A modal result of 0, as when the
// window frame closes the dialog, becomes mrCancel. Yes saves and closes with mrOK, No closes with
// mrCancel, and any other answer keeps the dialog open.
bool TFormInputForm::CloseQuery() {
  const std::optional<std::string> question = InputCloseQuestion(FIsNew, FModified, ModalResult() == mrCancel);
  if (!question) {
    if (ModalResult() == 0) SetModalResult(mrCancel);
    return true;
  }
  const TDialogResult answer = ShowInfo(nullptr, this, "Pytanie o zapis danych", *question,
                                        {btYes, btNo, btCancel}, pctQuestion, true);
  if (answer == drYes) {
    SaveData();
    SetModalResult(mrOK);
    return true;
  }
  if (answer == drNo) {
    SetModalResult(mrCancel);
    return true;
  }
  return false;
}

void TFormInputForm::DoClosed() {
  FormClosed();
  if (FOnCloseProc) UIBridge::Guarded(this, FOnCloseProc);
}

void TFormInputForm::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  // FModified is cleared before AfterShow, so a change that AfterShow makes through Changed still
  // counts.
  FModified = false;
  AfterShow();
}

void TFormInputForm::FitToWorkArea() { FitIntoWorkArea(*this); }

void TFormInputForm::DoBeforeShow() {
  // WA_Resized is set once the dialog has been given a size, so only the first showing takes the
  // size hint.
  if (!testAttribute(Qt::WA_Resized)) FitIntoWorkArea(*this, sizeHint());
  BeforeShow();
}

void TFormInputForm::AddHelpPane(const char* file, bool openLinks) {
  FHelpFile = file;
  FHelp = new QTextBrowser(this);
  FHelp->setOpenLinks(openLinks);
  FHelp->setOpenExternalLinks(openLinks);
  FHelp->setMinimumWidth(280);
  // The pane gets stretch 1, like the scroll panel, so the two share the body row's width.
  static_cast<QBoxLayout*>(layout()->itemAt(0)->layout())->addWidget(FHelp, 1);
  LoadHelp();
}

void TFormInputForm::LoadHelp() {
  if (FHelp == nullptr) return;
  QFile file(QString::fromStdString(
      (std::filesystem::path(VXLib::ProgramFolder()) / "html" / FHelpFile).string()));
  // A missing or unreadable page leaves the pane empty.
  FHelp->setHtml(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
}

bool TFormInputForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    // Refitting and reloading on each activation shows an edited help page without reopening the
    // dialog.
    FitToWorkArea();
    LoadHelp();
  }
  return OXNForm::event(e);
}

}  // namespace kv::pit
