// TTextSaveForm ("Zapisz dokument"): the save dialog of a text document edited in the rich-text editor
// (TTextEditForm, node mode). It asks for the description and, for a stored text, whether to change only
// the description or to save the text as a new document; "&Zapisz" writes the typed text to the node's
// Title and saves through the editor window.
#pragma once

#include "dbforms/OXNFrm.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

namespace kv {

class TTextEditForm;

class TTextSaveForm : public OXNForm {
 public:
  TTextSaveForm(TBaseDBTree* dbo, TTextEditForm* textView, bool saveAs);

  TTextEditForm* TextView() const { return FTextView; }
  QLineEdit* Description() const { return FDescription; }
  // "Jako nowy dokument" (preselected); the group is shown only for a stored text.
  QRadioButton* AsNewDocument() const { return FAsNew; }
  QRadioButton* DescriptionOnly() const { return FDescriptionOnly; }
  QGroupBox* ModeGroup() const { return FModeGroup; }
  QPushButton* SaveButton() const { return FSaveButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // "&Zapisz": the node's Title becomes the typed text, the editor window saves (as a new document or only
  // the description, for a stored text), and the dialog closes with kBoxOk. A node set error propagates
  // and the dialog stays open.
  void Confirm();

 private:
  TTextEditForm* FTextView;
  QLineEdit* FDescription = nullptr;
  QGroupBox* FModeGroup = nullptr;
  QRadioButton* FDescriptionOnly = nullptr;
  QRadioButton* FAsNew = nullptr;
  QPushButton* FSaveButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};

}  // namespace kv
