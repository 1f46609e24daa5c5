// TLocalStoragePathForm: the dialog "Ścieżka do lokalnych baz danych Kalvor XP" in which the user chooses
// the folder of the local databases and settings files, or leaves them beside the program. Its rules are
// TLocalStoragePathCore (windows/core/LocalStoragePathCore.h), its questions plain message boxes
// (TStoragePathMessageBoxes). ChooseLocalStoragePath is the explorer window's whole step.
#pragma once

#include <QDialog>

#include "windows/core/LocalStoragePathCore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

// The dialog's boxes as plain message boxes.
class TStoragePathMessageBoxes : public IStoragePathPrompt {
 public:
  explicit TStoragePathMessageBoxes(QWidget* parent) : FParent(parent) {}
  TStoragePathAnswer Show(const TStoragePathBox& box) override;

 private:
  QWidget* FParent;
};

class TLocalStoragePathForm : public QDialog {
 public:
  // Prompt nullptr: the plain message boxes.
  explicit TLocalStoragePathForm(QWidget* parent = nullptr, IStoragePathPrompt* prompt = nullptr);

  // The properties and results (set LocalStoragePath, UseCustomStoragePath and the three options before
  // showing; read Changed and the values after OK).
  TLocalStoragePathCore& Core() { return FCore; }
  // Fills the controls from the core and clears the change flags (also done on show).
  void LoadControls();
  void OkClick();
  void CancelClick();

  QLineEdit* txtPath = nullptr;
  QPushButton* btnBrowse = nullptr;
  QCheckBox* chkUseCustomStoragePath = nullptr;
  QLabel* lblUseCustomStoragePath = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // A click on the check box's caption toggles it.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;  // Esc and the close button ask as "Anuluj" does

 private:
  TStoragePathMessageBoxes FBoxes;
  TLocalStoragePathCore FCore;
};

// The explorer window's step: the dialog over the settings' values, shown modally; a changed choice ended
// with OK goes to the settings with the notice that it acts after a restart. True when it went.
bool ChooseLocalStoragePath(QWidget* owner, IStoragePathSettings& settings);

}  // namespace kv
