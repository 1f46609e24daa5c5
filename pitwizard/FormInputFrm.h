// TFormInputForm: the base of the wizard's input dialogs, small modal windows that edit one record of the
// wizard (pitwizard/core/PITRecords.h) held in memory by the wizard window. It keeps the record window's
// protocol without a database: open for an existing or a new record, fill the controls untracked, track
// changes (each one recomputes the derived boxes), validate with an overridable warning, store by copying
// the controls into the record, and ask on closing. The input dialogs (InputDialogs.h) derive from it.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>
#include <string>

#include "dbforms/OXNFrm.h"

namespace kv::pit {

// An amount box: two decimals with a decimal comma, "0,00" when empty; read-only boxes skip the Tab key.
class TMoneyBox : public QLineEdit {
 public:
  explicit TMoneyBox(QWidget* parent, bool readOnly = false);
  double Value() const;
  void SetValue(double value);
};

class TFormInputForm : public OXNForm {
 public:
  using TProc = std::function<void()>;
  enum { mrOK = 1, mrCancel = 2 };

  // AOwner nullptr: the active window. The wizard makes every dialog with itself as owner, AutoFree true
  // and TopLevel false.
  TFormInputForm(QWidget* aOwner, bool autoFree, bool topLevel);

  // Keep the callbacks, mark the record existing (Edit) or new (EditNew) and load it; answer the dialog.
  TFormInputForm& Edit(TProc onSaveProc = {}, TProc onCloseProc = {});
  TFormInputForm& EditNew(TProc onSaveProc = {}, TProc onCloseProc = {});

  bool IsNew() const { return FIsNew; }
  bool Modified() const { return FModified; }
  bool NeedSave() const { return FIsNew || FModified; }
  bool Loading() const { return FLoading; }

  // A control changed: outside loading the dialog is modified and the derived boxes are recomputed.
  void Changed();
  // Validates (a failed validation asks whether to store anyway), stores, runs the save callback.
  void SaveData();
  // True exactly when there is nothing to store; DontAskUser is not needed for that answer.
  bool CanBeClosed(bool dontAskUser) override;

  QPushButton* SaveButton() const { return FCmdSave; }
  QPushButton* CancelButton() const { return FCmdAnuluj; }
  // Where each dialog lays out its controls, above the buttons.
  QWidget* ClientArea() const { return FClient; }
  // Keeps the dialog on the screen's work area (the activation handler).
  void FitToWorkArea();
  // The help pane beside the controls, or nullptr when the dialog has none.
  QTextBrowser* HelpPane() const { return FHelp; }

 protected:
  virtual void BeforeShow() {}
  virtual void FormClosed() {}
  virtual void AfterShow() {}
  virtual void AfterSave() {}
  virtual void InitNew() {}
  virtual void LoadControls() {}
  virtual void StoreControls() {}
  virtual void Recalculate() {}
  virtual bool Validate(std::string& msg) {
    msg.clear();
    return true;
  }
  // Connects an edit's text changes to Changed.
  void Track(QLineEdit* edit);
  // Shows a help pane beside the controls with the page File of the program folder's "html" folder, read
  // again on every activation. OpenLinks: a click on a link opens it in the system's web browser.
  void AddHelpPane(const char* file, bool openLinks);

  // A dialog shown for the first time opens at its whole size, cut to the work area (its content then
  // scrolls); then the dialog's own preparation.
  void DoBeforeShow() override;
  void DoClosed() override;
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* e) override;

 private:
  void LoadData();

  void LoadHelp();

  QWidget* FClient;
  QTextBrowser* FHelp = nullptr;
  std::string FHelpFile;
  QPushButton* FCmdSave;
  QPushButton* FCmdAnuluj;
  TProc FOnSaveProc, FOnCloseProc;
  bool FIsNew = false;
  bool FModified = false;
  bool FLoading = false;
};

}  // namespace kv::pit
