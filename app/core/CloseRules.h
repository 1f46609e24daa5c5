// The closing rules of the program over its open database windows: whether the program may close
// (CanCloseApp: every window is asked quietly first, and only when one of them has unsaved data is the user
// asked, window by window) and the closing of every window (CloseAllDBForms). The application object runs
// them over the process-wide list of database windows; tests run them over fake windows. Qt-free.
#pragma once

#include <vector>

namespace kv {

// The open database windows, in opening order, as the rules see them. A window is named by an identity
// that stays valid while it is listed.
class IDBWindowList {
 public:
  using TWindow = const void*;
  virtual ~IDBWindowList() = default;
  virtual std::vector<TWindow> Windows() const = 0;
  virtual bool Listed(TWindow window) const = 0;
  // The window's answer; with DontAskUser false it asks the user about unsaved data.
  virtual bool CanBeClosed(TWindow window, bool dontAskUser) = 0;
  virtual void BringToFront(TWindow window) = 0;
  // The active window of the program (any window, listed or not), nullptr when none.
  virtual TWindow ActiveWindow() const = 0;
  virtual void Activate(TWindow window) = 0;
  // Sets ForceClose and DBFailure and asks the window to close (it may refuse unless forced).
  virtual void RequestClose(TWindow window, bool force, bool dbFailure) = 0;
  // Takes the window out of the list (nothing when it is no longer listed).
  virtual void Remove(TWindow window) = 0;
};

// True when every window agrees to close. First every window is asked quietly (last opened first); when
// all agree, or DontAskUser, that is the answer. Otherwise each window, first opened first, is brought to
// the front and asked with the user's help; the first refusal answers False. After a refusal the window
// that was active before is made active again.
bool CanCloseApp(IDBWindowList& windows, bool dontAskUser);

// Unless Force, nothing happens when CanCloseApp (asking the user) refuses. Then every window, last opened
// first, is asked to close with Force and AfterDBFailure and taken out of the list, closed or not.
void CloseAllDBForms(IDBWindowList& windows, bool force, bool afterDBFailure);

}  // namespace kv
