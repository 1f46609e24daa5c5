// The program's message box: a header in large blue type and an HTML text beside an icon, and any
// combination of nine buttons laid out from the right edge in the program's order, with the Polish
// captions. A short text keeps the box's compact size; a longer one grows the box to the text within the
// screen's available area, and a text taller than that scrolls above the buttons. A database window
// (OXNFrm.h): bound to a database it answers drAbort when that database closes under it. ShowInfo,
// ShowInfoLocked and ShowInfoUpdateFailed make an auto-freed box in one call.
//
// Markup: Header and Info are HTML and come from the program's own texts; a caller that puts data (names,
// paths, user and computer names) into them escapes it (UIBridge::HtmlEscape). The locked and
// update-failed boxes do so themselves.
#pragma once

#include <QLabel>
#include <QPushButton>

#include <initializer_list>
#include <optional>
#include <string>

#include "core/Guid.h"
#include "dbforms/OXNFrm.h"
#include "workspaces/DialogResult.h"

class QScrollArea;

namespace kv {

class OXNUpdateFailedException;

enum TButtons { btOK, btCancel, btRetry, btIgnore, btAbort, btYes, btNo, btNoToAll, btYesToAll };
enum TInfoPictures { pctStop, pctInformation, pctExclamation, pctQuestion };

// A set of TButtons: bit n is button n (btOK 1, btCancel 2, ... btYesToAll 256).
class TButtonsSet {
 public:
  constexpr TButtonsSet() = default;
  constexpr TButtonsSet(std::initializer_list<TButtons> buttons) {
    for (TButtons b : buttons) FBits |= 1u << b;
  }
  static constexpr TButtonsSet FromBits(unsigned bits) {
    TButtonsSet s;
    s.FBits = bits & 0x1FFu;
    return s;
  }
  constexpr bool Contains(TButtons b) const { return (FBits >> b) & 1u; }
  constexpr unsigned Bits() const { return FBits; }
  constexpr bool operator==(const TButtonsSet&) const = default;

 private:
  unsigned FBits = 0;
};

class TInfoForm : public OXNForm {
 public:
  TInfoForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel);

  TButtonsSet VisibleButtons() const { return FVisibleButtons; }
  void SetVisibleButtons(TButtonsSet value);
  TButtons DefaultButton() const { return FDefaultButton; }
  void SetDefaultButton(TButtons value);
  TButtons CancelButton() const { return FCancelButton; }
  void SetCancelButton(TButtons value);
  const std::string& Header() const { return FHeader; }
  void SetHeader(const std::string& value);
  const std::string& Info() const { return FInfo; }
  void SetInfo(const std::string& value);
  TInfoPictures Picture() const { return FPicture; }
  void SetPicture(TInfoPictures value);
  std::string HTMLText() const;
  void SetHTMLText(const std::string& value);
  TDialogResult DialogResult() const { return FDialogResult; }
  void SetDialogResult(TDialogResult value) { FDialogResult = value; }

  // Sets Header, Info, VisibleButtons and Picture, shows (truly modal or semi-modal) and answers
  // DialogResult: after a semi-modal show, the result the box held before. DefaultButton, when given and
  // shown, is the default (Enter clicks it) in place of the layout's (Yes, else Retry, else OK); the default
  // button has the focus when the box shows.
  TDialogResult Show(const std::string& headerText, const std::string& messageText, TButtonsSet buttons,
                     TInfoPictures picture, bool forceTrueModal, std::optional<TButtons> defaultButton = {});
  // The lock details of the node from the bound database: no lock: drAbort, nothing shown.
  TDialogResult ShowLocked(const TGUID& nodeID, bool forceTrueModal);
  TDialogResult ShowUpdateFailed(const OXNUpdateFailedException& e, bool forceTrueModal);

  // What a click on the button does: the result, DoButtonClicked, the window closes. Also how a scripted
  // prompt answers.
  void ClickButton(TButtons button);
  QPushButton* Button(TButtons button) const { return FButtons[button]; }
  QLabel* TextLabel() const { return FText; }

  void DatabaseClosed(bool failure) override;

 protected:
  virtual void RebuildHTML();
  virtual void LayoutButtons();
  virtual void DoButtonClicked() {}
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TDialogResult FDialogResult = drOK;
  TButtonsSet FVisibleButtons;
  TButtons FDefaultButton = btOK;
  std::optional<TButtons> FChosenDefault;  // the caller's default, kept by every layout
  TButtons FCancelButton = btCancel;
  std::string FHeader;
  std::string FInfo;
  TInfoPictures FPicture = pctInformation;
  QWidget* FButtonPanel;
  QLabel* FIcon;
  QLabel* FText;
  QScrollArea* FTextArea;
  QPushButton* FButtons[9];

  // Sizes the box to its text: the compact size when the text fits it, else wide enough for the text's
  // lines (up to a readable width) and tall enough for all of it, within the screen's available area.
  void FitToText();
};

// Each makes an auto-freed box bound to DBO (may be nullptr) and owned by Owner (nullptr: the active
// window). A box that cannot be made answers drCancel. DefaultButton: as TInfoForm::Show.
TDialogResult ShowInfo(TBaseDBTree* dbo, QWidget* owner, const std::string& header, const std::string& message,
                       TButtonsSet buttons, TInfoPictures picture, bool forceTrueModal,
                       std::optional<TButtons> defaultButton = {});
TDialogResult ShowInfoLocked(TBaseDBTree* dbo, QWidget* owner, const TGUID& nodeID, bool forceTrueModal);
TDialogResult ShowInfoUpdateFailed(TBaseDBTree* dbo, QWidget* owner, const OXNUpdateFailedException& e,
                                   bool forceTrueModal);

}  // namespace kv
