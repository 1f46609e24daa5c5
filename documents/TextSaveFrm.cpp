/*
 * Builds the save dialog of a text document and connects its buttons. It has a description field,
 * a mode group with two radio buttons ("Jako nowy dokument" preselected), and Zapisz and Anuluj
 * buttons. The constructor reads the editor window's state once, to prefill the field and to
 * decide whether the mode group is shown. Zapisz runs Confirm, which writes the Title through the
 * editor window and then saves through Save2. Anuluj closes the dialog with kBoxCancel.
 */
#include "documents/TextSaveFrm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "documents/DocumentBoxes.h"
#include "documents/TextEditFrm.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TTextSaveForm::TTextSaveForm(TBaseDBTree* dbo, TTextEditForm* textView, bool saveAs)
    : OXNForm(dbo, textView, false, true), FTextView(textView) {
  setWindowTitle(Q("Zapisz dokument"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(Q("&Opis"), this);
  FDescription = new QLineEdit(this);
  label->setBuddy(FDescription);
  layout->addWidget(label);
  layout->addWidget(FDescription);
  FModeGroup = new QGroupBox(Q("Jak zapisać ? "), this);
  auto* modes = new QVBoxLayout(FModeGroup);
  FDescriptionOnly = new QRadioButton(Q("Tylko zmienić opis"), FModeGroup);
  FAsNew = new QRadioButton(Q("Jako nowy dokument"), FModeGroup);
  modes->addWidget(FDescriptionOnly);
  modes->addWidget(FAsNew);
  FAsNew->setChecked(true);
  layout->addWidget(FModeGroup);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  FSaveButton = new QPushButton(Q("&Zapisz"), this);
  FCancelButton = new QPushButton(Q("&Anuluj"), this);
  FSaveButton->setDefault(true);
  buttons->addWidget(FSaveButton);
  buttons->addWidget(FCancelButton);
  layout->addLayout(buttons);
  resize(380, sizeHint().height());

  const bool newText = textView->NewText();
  OXNTextNode* text = textView->Text();
  // Only a plain Zapisz on a stored text starts with the node's current description; Zapisz
  // jako... and a new text start with an empty field.
  if (!saveAs && !newText && text) FDescription->setText(QString::fromStdString(text->FDescription));
  // For a new text the mode group is hidden, because Confirm then passes false for both save flags
  // whatever button is checked.
  FModeGroup->setVisible(!newText);

  // An exception from Confirm is caught before it can close the dialog, so the error box shows and
  // the dialog stays open for another try.
  QObject::connect(FSaveButton, &QPushButton::clicked, this, [this] {
    try {
      Confirm();
    } catch (const std::exception& e) {
      ShowErrorBox(this, e.what(), "Błąd");
    }
  });
  QObject::connect(FCancelButton, &QPushButton::clicked, this, [this] {
    SetModalResult(kBoxCancel);
    close();
  });
}

void TTextSaveForm::Confirm() {
  const bool newText = FTextView->NewText();
  // The Title is set before Save2, so that the saved node carries the typed text; a copy made by
  // SaveAsNewNode takes the old node's title.
  FTextView->SetTitleOfText(FDescription->text().toStdString());
  // Example: for a stored text with "Tylko zmienić opis" checked this is Save2(false, true); for a
  // new text it is Save2(false, false).
  FTextView->Save2(!newText && FAsNew->isChecked(), !newText && FDescriptionOnly->isChecked());
  SetModalResult(kBoxOk);
  close();
}

}  // namespace kv
