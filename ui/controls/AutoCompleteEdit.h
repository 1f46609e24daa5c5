// AutoComplete, the edit hook: TVXACCustomEditControl binds the completion logic of vx/AutoComplete.h to a
// QLineEdit. It watches the edit's focus and keys, completes the typed text in place ("Wa" becomes
// "Warszawa" with "rszawa" selected) or shows the candidate list under the edit, and Ctrl+Delete removes
// the edit's text from the dictionary. The node editors, the form document window and the PIT wizard
// hook their edits that name a dictionary.
//
// The hook does not own the edit; it lives no longer than the window that made it, and works on (does
// nothing) when the edit goes first. Positions count UTF-16 units of the edit's text, which are characters
// for every text the code page of the dictionaries can hold. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "vx/AutoComplete.h"

class QLineEdit;
class QListWidget;
class QWidget;

namespace kv {

class TVXACCustomEditControl : public TVXACControl {
 public:
  // Hooks the edit with the dictionary of that name in Source (the global dictionaries by default); with
  // a name that is not a dictionary the hook does nothing.
  TVXACCustomEditControl(QLineEdit* control, std::string_view dataSetName, TAutoComplete* source = GetAutoComplete());
  // Frees the candidate list and unhooks the edit.
  ~TVXACCustomEditControl() override;

  // The edit; nullptr once it is gone (or while it is being destroyed).
  QLineEdit* Control() const;
  // Starts and stops watching the edit (the constructor hooks it).
  void HookWnd();
  void UnHookWnd();
  // The candidate list, nullptr before it was first shown.
  QListWidget* PopupWindow() const { return FPopupWindow; }

 protected:
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  int GetSelStart() const override;
  int GetSelLength() const override;
  void SetSelection(int start, int length) override;
  void FocusControl() override;
  void PostCompletion(bool afterBackspace, int selLength) override;
  bool PopupExists() const override;
  bool PopupVisible() const override;
  void ShowPopup(const std::vector<std::string>& items) override;
  void HidePopup() override;
  int PopupCount() const override;
  int PopupItemIndex() const override;
  void SetPopupItemIndex(int index) override;
  std::string PopupItem(int index) const override;

 private:
  class TEventFilter;
  // Kept as a widget: while the edit is being destroyed it is no longer a line edit, and Control() then
  // answers nullptr.
  QPointer<QWidget> FControl;
  QPointer<QListWidget> FPopupWindow;
  std::unique_ptr<TEventFilter> FFilter;  // also the context of the posted completion messages
  bool FHooked = false;
};

}  // namespace kv
